// Names of the system settings the library reads through ISysConfig; the
// host registers each with its default.
#pragma once

namespace taxdecl::setting {

constexpr const char* BIMSMode = "BIMSMode";                  // one record for three categories
constexpr const char* CurMonthSwitch = "CurMonthDeclare";     // the bound month itself may be generated
constexpr const char* CZTFSwitch = "CZTFSwitch";              // unified payment: compare the month's tax
constexpr const char* SegmentSize = "GenSegmentSize";         // row ids per copy statement, at least 1

constexpr const char* DeclareTranId = "DeclareTranId";        // transaction id of a declaration
constexpr const char* DeclareChannelId = "DeclareChannelId";  // channel id of a declaration
constexpr const char* FeedbackTranId = "FeedbackTranId";      // transaction id of a feedback request
constexpr const char* VoidTranId = "VoidTranId";              // transaction id of a void request
constexpr const char* VoidChannelId = "VoidChannelId";        // channel id of a void request
constexpr const char* TaxMLNamespace = "TaxMLNamespace";      // TaxML namespace URI, path ends in /dataspec/
constexpr const char* ServiceNamespace = "ServiceNamespace";  // envelope namespace URI, path /spec/
constexpr const char* EnvelopeDzqjbs = "EnvelopeDzqjbs";      // secret
constexpr const char* EnvelopePassword = "EnvelopePassword";  // secret
constexpr const char* ZeroRowSwitch = "ZeroRowSwitch";        // leave out rows whose amounts add up to 0
constexpr const char* FlushThreshold = "FlushThreshold";      // rows kept before a block write (extended form)
constexpr const char* CZTFApportion = "CZTFApportion";        // apportion the unified-payment tax in the certificate
constexpr const char* SmallTaxSwitch = "SmallTaxSwitch";      // accepted tax of at most 1.00 yuan: nothing to pay
constexpr const char* AmendSwitch = "AmendDeclareAllowed";  // amendments may be started (default on)
constexpr const char* VoidSwitch = "VoidDeclareAllowed";    // voids may be requested (default on)

// The annual self-declaration: its folder (ending with a separator; empty
// means "annual/" in the work directory), the pair of the per-taxpayer
// documents and the pair of the batch envelope.
constexpr const char* AnnualDirectory = "AnnualDirectory";
constexpr const char* AnnualTranId = "AnnualTranId";
constexpr const char* AnnualChannelId = "AnnualChannelId";
constexpr const char* AnnualBatchTranId = "AnnualBatchTranId";
constexpr const char* AnnualBatchChannelId = "AnnualBatchChannelId";

}  // namespace taxdecl::setting
