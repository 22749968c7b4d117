#include "host/core/f_ConfigFiles.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/base/f_PrivateFiles.h"
#include "host/core/f_Debugger.h"

namespace fs = std::filesystem;

namespace taxdecl::host {
namespace {

bool WellFormedXml(const std::string& path) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

// Enciphers plain text into dest through a private temporary file.
bool EncipherText(IGlobalAccess* global, const std::string& text, const std::string& dest, std::string& error) {
    auto base = global->GetBaseFuncs();
    std::string tmp = base->NewTempFileName(".~tmp");
    if (tmp.empty()) {
        error = "cannot create a temporary file";
        return false;
    }
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) error = "cannot write " + tmp;
    }
    bool ok = error.empty() && base->EncipherFile(tmp, dest, global->GetConfigFileKey());
    if (ok == false && error.empty()) error = "cannot encipher into " + dest;
    ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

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
    if (!WellFormedXml(plainPath)) {
        error = plainPath + " is not well-formed XML";
        return -1;
    }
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
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "文件夹 " + folder.string() + " 不存在，不能导出配置文件 " + name;
        return -1;
    }
    if (fs::is_directory(plainPath, ec)) {
        error = plainPath + " 是文件夹，请给出要写入的文件名";
        return -1;
    }
    if (!fs::is_regular_file(src, ec)) {
        error = "配置文件 " + src + " 不存在";
        return -1;
    }
    if (!global->GetBaseFuncs()->DecipherFile(src, plainPath, global->GetConfigFileKey())) {
        error = "不能解密或写出配置文件 " + src + "（设置项 ConfigFileKey 不对、文件已损坏，或 " + plainPath + " 不能写入）";
        return -1;
    }
    return 0;
}

}  // namespace taxdecl::host
