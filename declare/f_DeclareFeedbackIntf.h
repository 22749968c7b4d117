// The caller's choices for one declaration or feedback operation, and the
// grouping of package files by income month that a media declaration zips.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_BusinessObject.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl {

// Channels and the media feedback package; all 0 and empty when made.
class TDecFBCondition : public TImplements<TBusinessObject, IDecFBCondition> {
public:
    TDecFBCondition() = default;

    // --- IDecFBCondition: readers, then writers, in field order ---
    int32_t GetSBQD() override { return FSBQD; }
    int32_t GetFKQD() override { return FFKQD; }
    std::string GetFKPath() override;
    void SetSBQD(int32_t v) override { FSBQD = v; }
    void SetFKQD(int32_t v) override { FFKQD = v; }
    void SetFKPath(const std::string& v) override;

    // IDecFBCondition reaches IBusinessObject a second time; these serve
    // both paths from the business-object base.
    std::string GetName() override { return TBusinessObject::GetName(); }
    int32_t GetRefCount() override { return TBusinessObject::GetRefCount(); }
    int32_t GetPropDataTypeByIndex(int32_t i) override { return TBusinessObject::GetPropDataTypeByIndex(i); }
    int32_t GetPropDataTypeByName(const std::string& n) override { return TBusinessObject::GetPropDataTypeByName(n); }
    int32_t GetPropCount() override { return TBusinessObject::GetPropCount(); }
    std::string GetPropName(int32_t i) override { return TBusinessObject::GetPropName(i); }
    std::string GetPropValueByIndex(int32_t i) override { return TBusinessObject::GetPropValueByIndex(i); }
    std::string GetPropValueByName(const std::string& n) override { return TBusinessObject::GetPropValueByName(n); }
    void SetName(const std::string& n) override { TBusinessObject::SetName(n); }
    void SetPropValueByIndex(int32_t i, const std::string& v) override { TBusinessObject::SetPropValueByIndex(i, v); }
    void SetPropValueByName(const std::string& n, const std::string& v) override {
        TBusinessObject::SetPropValueByName(n, v);
    }
    void* GetImplementingObject() override { return TBusinessObject::GetImplementingObject(); }
    void AssignFrom(IBusinessObject* source) override { TBusinessObject::AssignFrom(source); }
    void Clear() override { TBusinessObject::Clear(); }
    bool HasProperty(const std::string& n) override { return TBusinessObject::HasProperty(n); }
    int32_t IndexOfProperty(const std::string& n) override { return TBusinessObject::IndexOfProperty(n); }

    std::string ClassName() const override { return "TDecFBCondition"; }
    static const TPropList& ClassProps();
    const TPropList& ClassPropList() const override { return ClassProps(); }

    // 0 = network; any other value = media, and the generator's
    // declaration kind (1 adds the bureau initialisation file).
    int32_t FSBQD = 0;
    // 0 = network feedback; any other value = media feedback.
    int32_t FFKQD = 0;
    // The path of a media feedback package.
    std::u16string FFKPath;
};

// Package files by income month, months in the order of first appearance.
class TDeclareMonthFile {
public:
    TDeclareMonthFile() = default;
    ~TDeclareMonthFile() { Clear(); }
    TDeclareMonthFile(const TDeclareMonthFile&) = delete;
    TDeclareMonthFile& operator=(const TDeclareMonthFile&) = delete;

    // Appends the non-empty lines of fileText (one path per line, CR LF or
    // LF) to the month's list; a new month goes to the end.
    void Add(const std::string& sdyf, const std::string& fileText);
    int32_t Count() const { return static_cast<int32_t>(FMonths.size()); }
    // The month at index; empty when out of range.
    std::string Month(int32_t index) const;
    // The month's paths in the order added, each followed by CR LF; empty
    // when out of range.
    std::string Text(int32_t index) const;
    void Clear();

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> FMonths;
    std::vector<std::string> FScratch;
};

}  // namespace taxdecl
