/*
 * Moves configuration files between plain text and their enciphered form under the data folder.
 * When the host opens, each shipped file is registered and, if missing, enciphered into place;
 * later calls replace one file from plain text or write one out. A replacement must pass the
 * structural checks and the look-up of its table and column names before the installed file is
 * touched. Writing goes through the base functions and the key of the global access, so those must
 * be set up before anything is installed.
 */
#include "host/core/f_ConfigFiles.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/base/f_PrivateFiles.h"
#include "host/core/f_Debugger.h"

namespace fs = std::filesystem;

namespace taxdecl::host {
namespace {

// Bounds of an installed file: what the shipped ones need, many times over.
constexpr size_t MaxConfigBytes = 4u << 20;
// Counted in UTF-8 bytes, as libxml2 holds text: at three bytes each, 341 Chinese characters fit
// and 342 do not.
constexpr size_t MaxAttributeBytes = 1024;
constexpr int MaxAttributes = 32;
constexpr int MaxElements = 100000;

std::string nameOf(xmlNodePtr node) { return node && node->name ? reinterpret_cast<const char*>(node->name) : ""; }

// A missing attribute and an empty one both come back as "". xmlGetProp hands over a copy, which
// has to be freed here.
std::string attributeOf(xmlNodePtr node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

// Direct children only, without the text and comment nodes between them. A null node gives an
// empty list, so callers need no check of their own.
std::vector<xmlNodePtr> childElements(xmlNodePtr node) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

// Owns the parsed tree. Node pointers taken from it are valid only as long as this object lives.
struct TXmlDoc {
    xmlDocPtr doc = nullptr;
    ~TXmlDoc() { xmlFreeDoc(doc); }
    xmlNodePtr Root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

// Every element within the bounds; the count of elements seen so far.
bool withinBounds(xmlNodePtr node, int& elements, std::string& error) {
    // The counter is passed by reference through the whole recursion, so it limits the document
    // and not one level; the root counts as 1 and element 100001 is refused.
    if (++elements > MaxElements) {
        error = "more than " + std::to_string(MaxElements) + " elements";
        return false;
    }
    int attributes = 0;
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
        std::string value = attributeOf(node, reinterpret_cast<const char*>(a->name));
        // Both limits are inclusive: 32 attributes and a value of 1024 bytes pass, the 33rd
        // attribute or byte 1025 fails.
        if (++attributes > MaxAttributes || value.size() > MaxAttributeBytes) {
            error = "element <" + nameOf(node) + "> has more than " + std::to_string(MaxAttributes) +
                    " attributes or a value longer than " + std::to_string(MaxAttributeBytes) + " bytes";
            return false;
        }
    }
    // The recursion goes as deep as the nesting, which libxml2 itself limits as long as
    // XML_PARSE_HUGE is not given.
    for (xmlNodePtr c : childElements(node))
        if (!withinBounds(c, elements, error)) return false;
    return true;
}

// The tables and columns a mapping names exist in the database.
bool namesExist(IDBMechanism* db, xmlNodePtr root, std::string& error) {
    auto table = [&](const std::string& name, const std::string& where) {
        // An empty name passes, so a caller that requires the name has to test for that itself, as
        // is done below for TABLE but not for SBTABLE.
        if (name.empty() || db->HasTable(name)) return true;
        error = where + " names table " + name + ", which the database does not have";
        return false;
    };
    // A source field may be an expression of the detail row's columns;
    // only a bare name is looked up.
    auto bareName = [](const std::string& c) {
        // "AMOUNT_1" is bare and gets looked up; "A+B" or "A*2" holds another character and is
        // accepted without a look-up.
        return c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
               std::string::npos;
    };
    auto column = [&](const std::string& t, const std::string& c, const std::string& where) {
        if (c.empty() || t.empty() || !bareName(c) || db->HasColumn(t, c)) return true;
        error = where + " names column " + t + "." + c + ", which the database does not have";
        return false;
    };
    for (xmlNodePtr data : childElements(root)) {
        const std::string where = "<" + nameOf(data) + ">";
        if (nameOf(data) == "GenReportData") {
            std::string from = attributeOf(data, "TABLE"), to = attributeOf(data, "SBTABLE");
            if (from.empty() || !table(from, where) || !table(to, where)) {
                // When table() failed it has already written its message; an error that is still
                // empty means TABLE itself was missing.
                if (error.empty()) error = where + " has no TABLE";
                return false;
            }
            // NAME is looked up in the source table and TOFIELD in the target table. Without an
            // SBTABLE the target columns go unchecked, because column() passes an empty table
            // name.
            for (xmlNodePtr field : childElements(data))
                if (!column(from, attributeOf(field, "NAME"), where) || !column(to, attributeOf(field, "TOFIELD"), where))
                    return false;
        } else {
            // A backup table is the amendment's own to refuse (it names the
            // table and changes nothing).
            for (xmlNodePtr t : childElements(data))
                if (nameOf(t) == "Table" && !table(attributeOf(t, "NAME"), where)) return false;
        }
    }
    return true;
}

// The checks the service makes when it reads the file, before it is
// installed: no document type, the root of the shipped file, at least
// one mapping, bounded, and only tables and columns the database has.
bool AcceptableConfig(IGlobalAccess* global, const std::string& name, const std::string& path, std::string& error) {
    std::error_code ec;
    // On failure file_size answers the largest value of its type, so a file whose size cannot be
    // read is refused here as well. The check comes before parsing so that an oversized file is
    // never loaded.
    if (fs::file_size(path, ec) > MaxConfigBytes) {
        error = path + " is larger than " + std::to_string(MaxConfigBytes >> 20) + " MiB";
        return false;
    }
    // NONET keeps the parser from fetching anything over the network; the other two flags keep its
    // messages off stderr, as the caller gets the reason in error.
    TXmlDoc doc{xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)};
    if (!doc.doc) {
        error = path + " is not well-formed XML";
        return false;
    }
    // libxml2 creates the internal subset for a DOCTYPE even when it only names an external
    // identifier, so that form is caught too.
    if (doc.doc->intSubset || doc.doc->extSubset) {
        error = path + " holds a document type definition (DOCTYPE), which configuration files may not";
        return false;
    }
    // The required root is read from the shipped text, so changing that text changes what is
    // accepted. For a name that is not shipped it stays empty and the root is not compared.
    std::string expected;
    for (const auto& f : ShippedConfigFiles())
        if (f.name == name) {
            TXmlDoc shipped{xmlReadMemory(f.text.data(), static_cast<int>(f.text.size()), nullptr, nullptr, XML_PARSE_NONET)};
            expected = nameOf(shipped.Root());
        }
    xmlNodePtr root = doc.Root();
    if (!expected.empty() && nameOf(root) != expected) {
        error = path + " has the root <" + nameOf(root) + ">, " + name + " needs <" + expected + ">";
        return false;
    }
    if (childElements(root).empty()) {
        error = path + " maps nothing: <" + nameOf(root) + "> has no entries";
        return false;
    }
    int elements = 0;
    if (!withinBounds(root, elements, error)) {
        error = path + ": " + error;
        return false;
    }
    // Comes last because it queries the database and relies on the bounds already checked. Without
    // a database the names are not looked up.
    auto db = global->GetDB();
    if (db && !namesExist(db.get(), root, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Enciphers plain text into dest through a private temporary file.
bool EncipherText(IGlobalAccess* global, const std::string& text, const std::string& dest, std::string& error) {
    // error must be empty on entry: below, an empty error is the sign that the temporary file was
    // written, and old text in it would prevent the enciphering.
    auto base = global->GetBaseFuncs();
    std::string tmp = base->NewTempFileName(".~tmp");
    if (tmp.empty()) {
        error = "cannot create a temporary file";
        return false;
    }
    {
        // The inner block closes the stream, so its buffer is written out before EncipherFile
        // reads the file.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) error = "cannot write " + tmp;
    }
    // The result is kept instead of returned at once, so the plain temporary file is removed on
    // success and on failure alike.
    bool ok = error.empty() && base->EncipherFile(tmp, dest, global->GetConfigFileKey());
    if (ok == false && error.empty()) error = "cannot encipher into " + dest;
    ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

// Existing files are left alone, so a mapping installed later survives the next opening. A
// read-only host writes neither folder nor files but still registers the paths.
void InstallConfigFiles(THostContext& ctx) {
    std::string dir = ctx.dataDir + "config/";
    std::error_code ec;
    if (!ctx.readOnly) MakePrivateDir(dir, ec);
    auto registry = ctx.factory->GetConfigFileRegistry();
    for (const auto& f : ShippedConfigFiles()) {
        std::string path = dir + f.fileName;
        registry->Register(f.name, path);
        if (ctx.readOnly || fs::exists(path, ec)) continue;
        std::string error;
        if (EncipherText(ctx.global, f.text, path, error)) continue;
        // One failed file is logged and the loop goes on; its name stays registered although the
        // path may hold no file.
        if (auto d = ctx.factory->GetDebugger()) d->WriteError("cannot install " + f.name + ": " + error, "host", 0);
    }
}

int32_t InstallConfigFile(IGlobalAccess* global, IConfigFileRegistry* registry, const std::string& name,
                          const std::string& plainPath, std::string& error) {
    std::string dest = registry->GetPath(name);
    if (dest.empty()) {
        error = "no configuration file is registered under " + name;
        return -1;
    }
    if (!fs::is_regular_file(plainPath)) {
        error = "no such file: " + plainPath;
        return -1;
    }
    // Everything that can refuse the plain file happens before dest is opened for writing, so a
    // refused file leaves the installed one in force.
    if (!AcceptableConfig(global, name, plainPath, error)) return -1;
    std::ifstream in(plainPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return EncipherText(global, text, dest, error) ? 0 : -1;
}

int32_t ExportConfigFile(IGlobalAccess* global, IConfigFileRegistry* registry, const std::string& name,
                         const std::string& plainPath, std::string& error) {
    std::string src = registry->GetPath(name);
    if (src.empty()) {
        error = "没有登记名为 " + name + " 的配置文件";
        return -1;
    }
    // Said apart, or a missing folder would read as a wrong key.
    fs::path folder = fs::absolute(plainPath).parent_path();
    // The path was made absolute because a bare name such as "out.xml" has an empty parent; its
    // folder is now the working directory.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "文件夹 " + folder.string() + " 不存在，不能导出配置文件 " + name;
        return -1;
    }
    if (fs::is_directory(plainPath, ec)) {
        error = plainPath + " 是文件夹，请给出要写入的文件名";
        return -1;
    }
    // A registered name does not prove that the file exists: a read-only host registers paths
    // without installing anything.
    if (!fs::is_regular_file(src, ec)) {
        error = "配置文件 " + src + " 不存在";
        return -1;
    }
    // DecipherFile answers only true or false, so the message lists the causes left after the
    // checks above.
    if (!global->GetBaseFuncs()->DecipherFile(src, plainPath, global->GetConfigFileKey())) {
        error = "不能解密或写出配置文件 " + src + "（设置项 ConfigFileKey 不对、文件已损坏，或 " + plainPath + " 不能写入）";
        return -1;
    }
    return 0;
}

}  // namespace taxdecl::host
