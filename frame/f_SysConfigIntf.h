// The host's system configuration and application object.
#pragma once

#include <string>

#include "frame/f_Interface.h"

namespace taxdecl {

// Settings by key with typed getters; an unknown or unset key gives the
// default passed in (or the host's registered default for the key).
struct ISysConfig : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{7B24CF4A-61BB-4E14-8033-D960869BD2EE}");
    virtual std::string GetText(const std::string& key, const std::string& defaultValue) = 0;
    virtual int64_t GetInteger(const std::string& key, int64_t defaultValue) = 0;
    virtual bool GetBoolean(const std::string& key, bool defaultValue) = 0;
    // 0, or -1 when the value could not be stored.
    virtual int32_t SetText(const std::string& key, const std::string& value) = 0;
    virtual bool IsBIMSMode() = 0;
};

struct IApplication : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{E538E19B-5B44-43A6-A9A1-25ED10661802}");
    // The folder for generated files, ending with a path separator.
    virtual std::string GetWorkDirectory() = 0;
    virtual std::string GetProductVersion() = 0;
    // The application's own folder, ending with a path separator.
    virtual std::string GetAppDirectory() = 0;
};

}  // namespace taxdecl
