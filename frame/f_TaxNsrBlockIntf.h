// Taxpayers read a block at a time, and the declaration number recorded a
// block at a time, so that the registration files of a large month never
// hold the month's taxpayers at once. Asked of the taxpayer manager
// (ITaxNsrManager) with QueryInterface; a host without it is served by
// the manager's whole lists.
#pragma once

#include <string>
#include <vector>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_TaxNsrIntf.h"
#include "frame/f_Types.h"

namespace taxdecl {

// One ordered read of taxpayers, open until the last block was handed out
// or the reader is released.
struct ITaxNsrBlockReader : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{CD77124C-C9A1-4582-9101-5AA8351AC1E7}");
    // Clears list and adds the next taxpayers, at most max of them (their
    // registration values already read). Their number; 0 once every
    // taxpayer was handed out; -1 when the read fails (reason in
    // GetErrorInfo). The taxpayers live as long as a reference to them.
    virtual int32_t ReadBlock(ITaxNsrList* list, int32_t max) = 0;
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

// The declaration number given to taxpayers a block at a time, inside one
// transaction: all of them keep it (Commit) or none does (a failure, or a
// release without Commit).
struct ITaxNsrNumbering : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{53D5FD08-1AA1-4B68-BD7B-4C5143058008}");
    // The taxpayers of the current agent with these NSRIDs that need
    // registration (DJBZ = 1) get the number. 0, or -1 (reason in
    // GetErrorInfo; nothing is kept then).
    virtual int32_t Take(const std::vector<std::string>& nsrids) = 0;
    // 0, or -1 (reason in GetErrorInfo; nothing is kept).
    virtual int32_t Commit() = 0;
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

struct ITaxNsrBlocks : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5DA68C7C-CD39-4687-AD6F-8FF45E476BFC}");
    // The taxpayers that need registration (DJBZ = 1): the current agent's
    // by NSRID, or every agent's by KJYWRID, NSRID (allAgents), the same
    // taxpayers in the same order as the manager's whole lists give them.
    // Empty when the read cannot start (reason in the manager's error
    // record).
    virtual ComPtr<ITaxNsrBlockReader> OpenRegistrations(bool allAgents) = 0;
    // Those of them whose document type is one of zzlx, in the same order
    // (their registration values read when asked). Empty on failure.
    virtual ComPtr<ITaxNsrBlockReader> OpenRegistrationsOfTypes(bool allAgents,
                                                                const std::vector<std::string>& zzlx) = 0;
    // Every taxpayer, in the same order (registration values read when
    // asked, as the manager's lists give them). Empty on failure.
    virtual ComPtr<ITaxNsrBlockReader> OpenTaxNsrs(bool allAgents) = 0;
    // Starts giving the number wysbh (the transaction begins). Empty on
    // failure (reason in the manager's error record).
    virtual ComPtr<ITaxNsrNumbering> BeginDeclareNumber(const std::string& wysbh) = 0;
};

}  // namespace taxdecl
