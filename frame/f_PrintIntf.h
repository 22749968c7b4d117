// The host's report printer and the in-memory data set it prints from.
// The printer is reached from the root factory by GUID.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_ServiceIntf.h"

namespace taxdecl {

enum TFieldType : int32_t { ftString = 0, ftFloat = 1 };

// A table held in memory: fields are defined first, then the set is
// opened and rows are appended, filled and posted. Operations answer
// false (the reason in LastError) instead of throwing.
struct IDataSet : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{A74F0209-E947-4C75-AFFC-0B49BA60EBB2}");
    // Only before Open. A text field needs a size above 0 (its declared
    // width in characters; a longer value is kept whole); numbers take 0.
    // Names are unique, matched case-insensitively.
    virtual bool AddField(const std::string& name, TFieldType type, int32_t size, bool required) = 0;
    virtual int32_t FieldCount() = 0;
    virtual std::string FieldName(int32_t index) = 0;
    virtual TFieldType FieldType(int32_t index) = 0;
    virtual int32_t FieldSize(int32_t index) = 0;
    virtual bool FieldRequired(int32_t index) = 0;
    virtual int32_t FieldIndex(const std::string& name) = 0;  // -1 when absent
    virtual bool Open() = 0;
    virtual bool Active() = 0;
    // Starts a new row with every value null; it counts once posted.
    virtual bool Append() = 0;
    // Values of the row being appended: a text field takes SetText, a
    // number field SetFloat.
    virtual bool SetText(const std::string& field, const std::string& value) = 0;
    virtual bool SetFloat(const std::string& field, double value) = 0;
    // Adds the row; false when a required field is null.
    virtual bool Post() = 0;
    virtual void Cancel() = 0;
    virtual int32_t RecordCount() = 0;
    // Values of posted rows (null reads as empty text or 0).
    virtual bool IsNull(int32_t row, int32_t field) = 0;
    virtual std::string GetText(int32_t row, int32_t field) = 0;
    virtual double GetFloat(int32_t row, int32_t field) = 0;
    virtual std::string LastError() = 0;
};

// Prints a data set with a report layout. The layout, definition and
// printer-settings files belong to the host, as does the meaning of the
// two flags.
struct IReportPrinter : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{298C7AA8-35F5-4B03-BCC1-9E485F4B2674}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual ComPtr<IDataSet> NewDataSet() = 0;
    // Prints the rows of data under the parameters. True when printed;
    // false with the reason in error (never empty) and the error record.
    // extra: a list the host may fill with what it made (may be null).
    virtual bool PrintReport(const std::string& layoutPath, const std::string& definitionPath,
                             const std::string& printerSetPath, int32_t flag1, int32_t flag2, uint32_t appHandle,
                             IDataSet* data, INameValueList* params, std::string& error, IStringList* extra) = 0;
    // Where the next report goes: a file path, or empty for a new file in
    // the host's print folder.
    virtual void SetOutputFile(const std::string& path) = 0;
    // The file of the last report printed; empty after a failure.
    virtual std::string GetLastOutputFile() = 0;
};

}  // namespace taxdecl
