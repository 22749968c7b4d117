/*
 * Builds a table in memory and reads it back by row and column number. The order of calls is
 * fixed: AddField for the columns, Open to freeze them, then Append, SetText or SetFloat, and Post
 * for each record. Append starts pending_, the setters fill it through Slot, and Post moves it to
 * rows_, where Cell finds it for the readers. A step out of order returns false and leaves its
 * message in error_.
 */
#include "host/print/f_DataSet.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace taxdecl::host {
namespace {

// Makes "Name" and "NAME" the same field. The cast is needed because tolower is undefined for
// negative char values, which UTF-8 names can hold.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Returns false so that a caller can record the message and leave in one statement.
bool TMemDataSet::Fail(const std::string& message) {
    error_ = message;
    return false;
}

bool TMemDataSet::AddField(const std::string& name, TFieldType type, int32_t size, bool required) {
    // Rows take their width from fields_ at Append, and Cell checks a column against fields_ only.
    // A field added later would let it read past the end of older rows.
    if (open_) return Fail("数据集已打开，不能再定义字段[" + name + "]。");
    if (name.empty()) return Fail("字段名不能为空。");
    if (FieldIndex(name) >= 0) return Fail("字段[" + name + "]重复定义。");
    if (type != ftString && type != ftFloat) return Fail("字段[" + name + "]的类型无效。");
    if (type == ftString && size <= 0) return Fail("文本字段[" + name + "]的长度必须大于0。");
    // A number field is stored with size 0, whatever the caller passed.
    fields_.push_back({name, type, type == ftString ? size : 0, required});
    return true;
}

std::string TMemDataSet::FieldName(int32_t index) {
    return index >= 0 && index < FieldCount() ? fields_[index].name : std::string();
}

TFieldType TMemDataSet::FieldType(int32_t index) {
    return index >= 0 && index < FieldCount() ? fields_[index].type : ftString;
}

int32_t TMemDataSet::FieldSize(int32_t index) { return index >= 0 && index < FieldCount() ? fields_[index].size : 0; }

bool TMemDataSet::FieldRequired(int32_t index) { return index >= 0 && index < FieldCount() && fields_[index].required; }

int32_t TMemDataSet::FieldIndex(const std::string& name) {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameName(fields_[i].name, name)) return static_cast<int32_t>(i);
    return -1;
}

bool TMemDataSet::Open() {
    if (fields_.empty()) return Fail("数据集没有定义字段。");
    open_ = true;
    return true;
}

bool TMemDataSet::Append() {
    if (!open_) return Fail("数据集未打开。");
    // A new row starts with every value null, monostate being the variant's first alternative. A
    // pending row that was not posted is dropped.
    pending_ = TRow(fields_.size());
    return true;
}

TMemDataSet::TValue* TMemDataSet::Slot(const std::string& field, TFieldType type) {
    if (!pending_) {
        Fail("没有正在追加的记录。");
        return nullptr;
    }
    int32_t i = FieldIndex(field);
    if (i < 0) {
        Fail("字段[" + field + "]不存在。");
        return nullptr;
    }
    if (fields_[i].type != type) {
        Fail("字段[" + field + "]的类型不符。");
        return nullptr;
    }
    // Points into pending_, so it holds only until the next Append, Post or Cancel; the setters
    // use it at once.
    return &(*pending_)[i];
}

bool TMemDataSet::SetText(const std::string& field, const std::string& value) {
    TValue* slot = Slot(field, ftString);
    if (!slot) return false;
    *slot = value;
    return true;
}

bool TMemDataSet::SetFloat(const std::string& field, double value) {
    TValue* slot = Slot(field, ftFloat);
    if (!slot) return false;
    // Infinity and NaN are refused before the assignment, so the slot keeps its earlier value.
    if (!std::isfinite(value)) return Fail("字段[" + field + "]的数值无效。");
    *slot = value;
    return true;
}

// When a required value is missing the row stays pending, so the caller can set it and post again.
bool TMemDataSet::Post() {
    if (!pending_) return Fail("没有正在追加的记录。");
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].required && std::holds_alternative<std::monostate>((*pending_)[i]))
            return Fail("字段[" + fields_[i].name + "]必须有值。");
    rows_.push_back(std::move(*pending_));
    // Moving the row out leaves the optional engaged; without the reset the setters would index
    // into an emptied row.
    pending_.reset();
    return true;
}

const TMemDataSet::TValue* TMemDataSet::Cell(int32_t row, int32_t field) const {
    if (row < 0 || row >= static_cast<int32_t>(rows_.size()) || field < 0 ||
        field >= static_cast<int32_t>(fields_.size()))
        return nullptr;
    return &rows_[row][field];
}

bool TMemDataSet::IsNull(int32_t row, int32_t field) {
    const TValue* v = Cell(row, field);
    // A cell outside the table counts as null too.
    return !v || std::holds_alternative<std::monostate>(*v);
}

std::string TMemDataSet::GetText(int32_t row, int32_t field) {
    const TValue* v = Cell(row, field);
    if (!v) return {};
    if (auto* s = std::get_if<std::string>(v)) return *s;
    if (auto* d = std::get_if<double>(v)) {
        char b[64];
        // 15 significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3. Trailing zeros go,
        // so 1234.50 prints as 1234.5, and from 1e15 on the exponent form appears.
        std::snprintf(b, sizeof b, "%.15g", *d);
        return b;
    }
    return {};
}

double TMemDataSet::GetFloat(int32_t row, int32_t field) {
    const TValue* v = Cell(row, field);
    if (!v) return 0;
    if (auto* d = std::get_if<double>(v)) return *d;
    // Text is not parsed: a text cell "12" gives 0, as does a null. IsNull tells a null from a
    // real zero.
    return 0;
}

}  // namespace taxdecl::host
