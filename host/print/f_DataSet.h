// The host's in-memory data set (IDataSet): the rows a report prints.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/f_PrintIntf.h"

namespace taxdecl::host {

// Has two phases: before Open only fields can be added, after it only rows, and nothing leads
// back. At most one row is being built, and RecordCount and the readers do not see it until Post.
class TMemDataSet final : public TInterfaced<IDataSet> {
public:
    bool AddField(const std::string& name, TFieldType type, int32_t size, bool required) override;
    int32_t FieldCount() override { return static_cast<int32_t>(fields_.size()); }
    std::string FieldName(int32_t index) override;
    TFieldType FieldType(int32_t index) override;
    int32_t FieldSize(int32_t index) override;
    bool FieldRequired(int32_t index) override;
    // Ignores ASCII case; -1 when there is no such field.
    int32_t FieldIndex(const std::string& name) override;
    bool Open() override;
    bool Active() override { return open_; }
    bool Append() override;
    bool SetText(const std::string& field, const std::string& value) override;
    bool SetFloat(const std::string& field, double value) override;
    bool Post() override;
    // Does nothing when no row is pending.
    void Cancel() override { pending_.reset(); }
    int32_t RecordCount() override { return static_cast<int32_t>(rows_.size()); }
    bool IsNull(int32_t row, int32_t field) override;
    std::string GetText(int32_t row, int32_t field) override;
    double GetFloat(int32_t row, int32_t field) override;
    // The message of the latest failure. A later success does not clear it, so read it only after
    // a call returned false.
    std::string LastError() override { return error_; }

private:
    struct TField {
        std::string name;
        TFieldType type;
        int32_t size;
        bool required;
    };
    using TValue = std::variant<std::monostate, std::string, double>;
    using TRow = std::vector<TValue>;

    bool Fail(const std::string& message);
    // The value slot of the pending row for a field of the type, or null.
    TValue* Slot(const std::string& field, TFieldType type);
    // Null when row or field is out of range. The pointer leads into rows_, which a later Post may
    // move.
    const TValue* Cell(int32_t row, int32_t field) const;

    std::vector<TField> fields_;
    // Each row has one value per entry of fields_, in the same order.
    std::vector<TRow> rows_;
    // Engaged from Append until Post succeeds or Cancel is called.
    std::optional<TRow> pending_;
    bool open_ = false;
    std::string error_;
};

}  // namespace taxdecl::host
