// A month's commercial health-insurance premiums checked and read a block
// at a time, so that the premium file of a large month never holds the
// month's rows at once. Asked of the health-insurance manager
// (ISYJKBXManager) with QueryInterface; a host without it is served by
// the manager's key and row lists.
#pragma once

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_SideFileIntf.h"
#include "frame/f_Types.h"

namespace taxdecl {

// One ordered read of premium rows, open until the last block was handed
// out or the reader is released.
struct ISYJKBXBlockReader : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{398409F0-D6AD-4DE9-B618-F914B5141E41}");
    // The next rows, at most max of them, in a list of their own: empty
    // once every row was handed out; null when the read fails (reason in
    // GetErrorInfo).
    virtual ComPtr<ISYJKBXRowList> ReadBlock(int32_t max) = 0;
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

struct ISYJKBXBlocks : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{93E06D24-CE78-465D-A9BF-31ABCC6BD6BB}");
    // The rows LoadRows gives for the condition, in the same order. Empty
    // when the read cannot start (reason in the manager's error record).
    virtual ComPtr<ISYJKBXBlockReader> OpenRows(ISYJKBXCondition* condition) = 0;
    // The verification of every entry CollectVerifyEntries gives for the
    // condition, in their order, each as VerifyEntry judges it against the
    // condition's month: 0 = every entry passes; 1 = the first failing
    // entry's reason is in the manager's error record; -1 = the rows
    // cannot be read (reason recorded).
    virtual int32_t VerifyRows(ISYJKBXCondition* condition) = 0;
};

}  // namespace taxdecl
