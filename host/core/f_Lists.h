// The host's list service: string lists, name/value lists and the named
// class lists (id 389 holds the library's service classes).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frame/f_ServiceIntf.h"

namespace taxdecl::host {

// Strings in the order they were added. Get answers "" for an index outside 0 to Count() - 1.
class TStringList final : public TInterfaced<IStringList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    std::string Get(int32_t index) override;
    int32_t Add(const std::string& item) override;
    void Clear() override { items_.clear(); }
    int32_t IndexOf(const std::string& item) override;
    std::string Text() override;

private:
    std::vector<std::string> items_;
};

// Name/value pairs in the order the names were first set. Names are compared exactly, including
// case.
class TNameValueList final : public TInterfaced<INameValueList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    std::string Name(int32_t index) override;
    std::string Value(int32_t index) override;
    int32_t IndexOfName(const std::string& name) override;
    std::string ValueOf(const std::string& name) override;
    void SetValue(const std::string& name, const std::string& value) override;
    void Delete(int32_t index) override;
    void Clear() override { items_.clear(); }

private:
    // A vector instead of a map, because callers address pairs by index and rely on their order;
    // lookups by name are linear.
    std::vector<std::pair<std::string, std::string>> items_;
};

// Maps names to class references in registration order. The root factory searches it by GUID text
// when it has no creator of its own.
class TNamedClassList final : public TInterfaced<INamedClassList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    int32_t IndexOf(const std::string& name) override;
    std::string Name(int32_t index) override;
    const TServiceClass* GetClass(int32_t index) override;
    void SetClass(int32_t index, const TServiceClass* cls) override;
    int32_t Add(const std::string& name, const TServiceClass* cls) override;
    void Delete(int32_t index) override;

private:
    // The negative test must come before the casts to size_t at the callers, where -1 would turn
    // into a huge index.
    bool valid(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(items_.size()); }
    // The class pointers are not owned: whoever adds one must keep it valid, or delete the entry,
    // for as long as the list may be read. A null class is allowed.
    std::vector<std::pair<std::string, const TServiceClass*>> items_;
};

// Plain lists are new and independent on each request, while the named class list is shared by all
// who ask.
class TListService final : public TInterfaced<IListService> {
public:
    ComPtr<IStringList> NewStringList() override { return MakeCom<TStringList>(); }
    ComPtr<INameValueList> NewNameValueList() override { return MakeCom<TNameValueList>(); }
    // Named lists are created on first request and live with the service.
    ComPtr<INamedClassList> GetNamedClassList(int32_t id) override;

private:
    // Holds a reference of its own, so the registered classes remain after a caller lets the list
    // go.
    std::map<int32_t, ComPtr<INamedClassList>> lists_;
};

// Paths of configuration files by name. Registering a name again replaces its path, and an unknown
// name answers "".
class TConfigFileRegistry final : public TInterfaced<IConfigFileRegistry> {
public:
    std::string GetPath(const std::string& name) override;
    void Register(const std::string& name, const std::string& path) override { paths_[name] = path; }

private:
    std::map<std::string, std::string> paths_;
};

}  // namespace taxdecl::host
