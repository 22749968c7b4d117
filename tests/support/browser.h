// Headless Chromium for the page tests: a page to PDF or to a screenshot,
// and the text of a PDF's pages (pdftotext).
#pragma once

#include <string>
#include <vector>

namespace taxdecl::test {

constexpr const char* ChromiumPath = "/usr/bin/chromium";

bool ChromiumAvailable();

// Renders the page file into pdfPath (the browser's own page header and
// footer off, so the page's print CSS decides). Empty on success, else
// what went wrong.
std::string PrintPageToPdf(const std::string& pagePath, const std::string& pdfPath);
std::string ScreenshotPage(const std::string& pagePath, const std::string& pngPath, int width = 1400,
                           int height = 1000);

// The text of each page (pdftotext -layout), empty when it cannot be read.
std::vector<std::string> PdfPages(const std::string& pdfPath);

}  // namespace taxdecl::test
