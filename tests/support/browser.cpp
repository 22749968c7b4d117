/*
 * Renders local pages with headless Chromium, to PDF or to an image, and reads a PDF back as text.
 * Both renderers go through one launcher and report by string: empty means success, anything else
 * says what went wrong. They also check that the output file exists, since a zero exit code does
 * not prove that it was written. Reading text back runs a separate tool and reports failure as an
 * empty list.
 */
#include "tests/support/browser.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// A fresh profile each run, nothing reached outside this machine.
std::string RunChromium(const std::string& pagePath, const std::vector<std::string>& output) {
    // Must outlive the browser process, which uses it both as its profile and as its home
    // directory.
    TTempDir profile;
    std::vector<std::string> argv = {ChromiumPath,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.Path()};
    // The browser's sandbox refuses to run as root.
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), output.begin(), output.end());
    // A file URL needs an absolute path, so a relative one is resolved against the current
    // directory first.
    argv.push_back("file://" + std::filesystem::absolute(pagePath).string());
    auto result = RunProcess(argv, {{"HOME", profile.Path()}}, 120);
    if (result.exitCode != 0) return "chromium exited with " + std::to_string(result.exitCode) + ": " + result.err;
    return {};
}

}  // namespace

bool ChromiumAvailable() { return ::access(ChromiumPath, X_OK) == 0; }

std::string PrintPageToPdf(const std::string& pagePath, const std::string& pdfPath) {
    std::string error = RunChromium(pagePath, {"--no-pdf-header-footer", "--print-to-pdf=" + pdfPath});
    if (error.empty() && !std::filesystem::exists(pdfPath)) error = "no PDF was written";
    return error;
}

std::string ScreenshotPage(const std::string& pagePath, const std::string& pngPath, int width, int height) {
    // Width 800 and height 600 become --window-size=800,600.
    std::string error =
        RunChromium(pagePath, {"--hide-scrollbars", "--screenshot=" + pngPath,
                               "--window-size=" + std::to_string(width) + "," + std::to_string(height)});
    if (error.empty() && !std::filesystem::exists(pngPath)) error = "no screenshot was written";
    return error;
}

std::vector<std::string> PdfPages(const std::string& pdfPath) {
    auto result = RunProcess({"/usr/bin/pdftotext", "-layout", "-enc", "UTF-8", pdfPath, "-"});
    std::vector<std::string> pages;
    if (result.exitCode != 0) return pages;
    // Pages end with a form feed.
    std::string page;
    // A blank page in the middle is kept as an empty string, so an index still matches its page:
    // "A\f\fB\f" gives "A", "" and "B".
    for (char c : result.out) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else {
            page += c;
        }
    }
    // Text after the last form feed counts as a page only if it holds more than spaces and line
    // feeds.
    if (!page.empty() && page.find_first_not_of(" \n") != std::string::npos) pages.push_back(page);
    return pages;
}

}  // namespace taxdecl::test
