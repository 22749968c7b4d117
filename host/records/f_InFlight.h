// The in-flight marker of a record locked for a network declaration
// (columns ZTRUN, ZTSJ of SBZB): which run locked it and when. The lock
// writes it in the transaction that locks, the authority's answer or the
// undo clears it. A marker whose run is gone means the run died between
// locking and hearing the authority; reconciling asks the authority about
// the number and settles the record.
#pragma once

#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_Types.h"
#include "host/records/f_DeclareInfo.h"

namespace taxdecl::host {

// This process as a run: boot, process id and the process's start time,
// so a reused process id is not taken for the run that died.
std::string CurrentRunId();
// False when the run's process is gone (or the machine was restarted).
bool RunIsAlive(const std::string& runId);

// Stores v (UpdateDeclareRow) in an immediate transaction together with
// the marker: locking takes the row only when it is not locked yet and
// writes this run's marker (a network declaration's only); unlocking
// clears the marker. Rows changed,
// -1 with error, or LockTaken when the row is locked already (by another
// run) and nothing was written.
inline constexpr int64_t LockTaken = -2;
int64_t StoreLockChange(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, bool locking,
                        std::string& error);

// The state a record was read with: flag, state and number.
struct TStoredState {
    int32_t SBBZ = 0;
    int32_t SBZT = 0;
    std::string WYSBH;
};

// Stores a change of a record's flag or state (UpdateDeclareRow, or the
// unlocking of StoreLockChange) in an immediate transaction, only while
// the row still holds the state it was read with: of two runs that read
// the record before either changed it, the second finds it moved on and
// changes nothing. Rows changed (0: the row is gone), -1 with error, or
// StateMoved.
inline constexpr int64_t StateMoved = -3;
int64_t StoreStateChange(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, bool unlocking,
                         const TStoredState& expected, std::string& error);

// This run starts the upload of the declaration of this number.
bool MarkUploadStarted(IDBMechanism* db, const std::string& wysbh, std::string& error);

// Wall-clock milliseconds since 1970 (not the library's clock, which a
// test may hold still).
int64_t WallClockMs();

// The authority answered the declaration of this number sent by this run.
// False with error when the marker could not be cleared.
bool ClearInFlightByNumber(IDBMechanism* db, const std::string& wysbh, std::string& error);

struct TInFlightRecord {
    int32_t KJYWRID = 0;
    bool Media = false;  // a media declaration's claim (ClaimForMedia)
    std::string SDYF, BBLB;
    int32_t XZCS = 0;
    std::string BBMC, WYSBH, FKBS;
    std::string Run;       // the run that locked it
    std::string Since;     // when, as stored
    int64_t UploadMs = 0;  // when the upload began (WallClockMs), 0: never
};

// The agent's records that carry a marker, in month and category order.
bool ReadInFlight(IDBMechanism* db, int32_t kjywrid, std::vector<TInFlightRecord>& out, std::string& error);

// Settles a record whose run is gone, only while it still carries that
// run's marker: received keeps it locked as sent, otherwise it goes back
// to generated and not declared (flag 1, state 0). Rows changed (0: another
// run settled it first), or -1 with error.
int64_t SettleInFlight(IDBMechanism* db, const TInFlightRecord& record, bool received, std::string& error);

// A media declaration writes its packages before it locks, so its run
// claims the records first: in one immediate transaction every record
// given gets this run's marker (ZTFS "media"), or none does when one is
// locked or claimed by a live run (LockTaken). The lock of a claimed
// record is taken only by the claiming run and clears the claim; what a
// dead run claimed is released by ReleaseMediaClaim. Records claimed, or
// -1 with error.
struct TRecordKey {
    int32_t KJYWRID = 0;
    std::string SDYF, BBLB;
    int32_t XZCS = 0;
};
inline constexpr const char* MediaClaim = "media";
int64_t ClaimForMedia(IDBMechanism* db, const std::vector<TRecordKey>& keys, std::string& error);
// Clears the claims this run still holds (its declaration ended or failed).
bool ReleaseOwnMediaClaims(IDBMechanism* db, int32_t kjywrid, std::string& error);
// Clears a dead run's claim, only while the record still carries it. Rows
// changed, or -1 with error.
int64_t ReleaseMediaClaim(IDBMechanism* db, const TInFlightRecord& record, std::string& error);

}  // namespace taxdecl::host
