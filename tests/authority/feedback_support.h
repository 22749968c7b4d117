// Feedback requests to taxauthd and a readable view of what comes back:
// the zip members of a feedback file and the leaf elements of a document.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <string>
#include <vector>

#include "tests/authority/authd_support.h"

namespace taxdecl::test::authd {

// The same number stands in the reports of report() and in the head of headOf, so declarations and
// feedback requests belong to one agent.
inline const std::string kAgent = "91330000MA0000000X";
inline const std::string kAgentNameGbk = "\xbc\xd7\xb9\xab\xcb\xbe";  // 甲公司

// A unique declaration number of the agent (category_agent_time_type_count).
inline std::string numberOf(int i, const std::string& category = "SB0603") {
    // The time part has 17 digits: zeros, the first eight replaced by a date, then i. For i = 11
    // this gives 20261115000000011. i must not be negative or have more than nine digits, or the
    // part loses its length.
    std::string t = std::to_string(i);
    return category + "_" + kAgent + "_" + std::string(17 - t.size(), '0').replace(0, 8, "20261115") + t + "_0_00";
}

// The GBK feedback request document, on one line with its blanks.
inline std::string requestDoc(const std::string& kjywrbm, const std::string& nameAttr = kAgentNameGbk) {
    // The document is put together as bytes and declares GBK, so nameAttr has to be in GBK
    // already. A UTF-8 name would contradict the declaration.
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"" + kjywrbm +
           "\" KJYWRMC=\"" + nameAttr + "\" SWDJZH=\"330100000000001\" FFYF=\"202610\" QQRQ=\"2026-11-15\" "
           "WJLX=\"20\" FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>    "
           "<SBCS></SBCS>  </QQIDFK></DZSBB>";
}

// With each given, the items supply just the count: two numbers and "123" make "123,123". Without
// it the items themselves are joined.
inline std::string joined(const std::vector<std::string>& items, const std::string& each = "") {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + (each.empty() ? items[i] : each);
    return out;
}

// The three lists run in parallel, so the entries at one position of wysbh, feedback_refs and
// void_requests belong together. numbers must not be empty, because the file name comes from its
// last entry.
inline nlohmann::json feedbackHead(const std::vector<std::string>& numbers, const std::string& nsrsbh = kAgent) {
    return {{"tran_id", "6022"},
            {"channel", "TAXDECL"},
            {"nsrsbh", nsrsbh},
            {"params", ""},
            {"wysbh", joined(numbers)},
            {"file_name", numbers.back() + ".zip"},
            {"feedback_refs", joined(numbers, "123")},
            {"void_requests", joined(numbers, "N")}};
}

inline TAnswer askFeedback(int port, const std::vector<std::string>& numbers) {
    // One request document serves all the numbers. It names the agent, while the numbers travel in
    // the head, and the part is named after the last number, as file_name is.
    return post(port, "6022", feedbackHead(numbers), {{numbers.back() + ".zip", requestDoc(kAgent)}});
}

// The members of a zip archive, in archive order.
inline std::vector<std::pair<std::string, std::string>> unzipped(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> out;
    zip_error_t error;
    zip_error_init(&error);
    // The source refers to the caller's bytes without copying them, so the archive must be closed
    // before they go away.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS adds stricter consistency checks on opening, so a damaged archive is reported
    // here and not later at a member.
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (z == nullptr) {
        // zip_open_from_source takes over the source only when it succeeds; after a failure it
        // still belongs to this function.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not a zip archive";
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(static_cast<size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // The buffer has the size given in the directory. A member that can't be opened counts as
        // -1, so it fails the comparison below even when its size is 0.
        zip_int64_t n = f ? zip_fread(f, data.data(), data.size()) : -1;
        if (f) zip_fclose(f);
        EXPECT_EQ(n, static_cast<zip_int64_t>(data.size())) << st.name;
        out.emplace_back(st.name, data);
    }
    // Closes the archive without writing anything and releases the source with it.
    zip_discard(z);
    return out;
}

inline std::vector<std::string> memberNames(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m.first);
    return names;
}

// Goes down depth first and adds a line for elements without child elements. An element that has
// some adds no line, and text standing directly in it is dropped. Attributes are not listed.
inline void collectLeaves(xmlNode* node, const std::string& path, std::vector<std::string>& out) {
    bool hasElement = false;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) {
            hasElement = true;
            collectLeaves(c, path + "/" + reinterpret_cast<const char*>(c->name), out);
        }
    if (hasElement) return;
    // libxml2 returns a copy that the caller must release with xmlFree, which is done once the
    // text is in a std::string.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    // Trims blanks at both ends and keeps those inside, so indentation doesn't matter in
    // comparisons. An element holding only blanks reads as empty, as in "DZSBB/QQIDFK/QQID=".
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) text.clear();
    else text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    out.push_back(path + "=" + text);
}

// "root/child/leaf=text" for every leaf element in document order, read
// as a feedback reader would: no network, no entities; the declared
// encoding (GBK) is converted to UTF-8.
inline std::vector<std::string> leaves(const std::string& document) {
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Returns a marker line and not an empty list, so a comparison with expected leaves fails with
    // a readable message.
    if (doc == nullptr) return {"<not well-formed>"};
    std::vector<std::string> out;
    xmlNode* root = xmlDocGetRootElement(doc);
    // Puts a document type declaration into the list as an entry of its own, so a document with
    // one can't pass for the same document without it.
    if (doc->intSubset != nullptr) out.push_back("<DOCTYPE>");
    if (root) collectLeaves(root, reinterpret_cast<const char*>(root->name), out);
    xmlFreeDoc(doc);
    return out;
}

// The answer file of that name, or empty.
inline std::string fileOf(const TAnswer& a, const std::string& name) {
    // Returns the first file with that name. A missing file and an empty one look alike here;
    // fileNames tells them apart.
    for (const auto& [n, bytes] : a.files)
        if (n == name) return bytes;
    return std::string();
}

inline std::vector<std::string> fileNames(const TAnswer& a) {
    std::vector<std::string> names;
    for (const auto& f : a.files) names.push_back(f.first);
    return names;
}

}  // namespace taxdecl::test::authd
