/*
 * Keeps two processes from declaring the same SBZB record, and lets a later process clean up after
 * one that died. The row itself holds the state: ZTRUN the run id, ZTSJ the time, ZTFS an upload
 * time or the media claim. StoreLockChange marks a network declaration, MarkUploadStarted adds the
 * upload time and ClearInFlightByNumber ends it; a media declaration reserves its records with
 * ClaimForMedia before that lock. Afterwards ReadInFlight finds leftover markers, RunIsAlive
 * judges their runs, and SettleInFlight or ReleaseMediaClaim resets the row. Competing runs are
 * told apart by SQL conditions, so callers must look at the returned result.
 */
#include "host/records/f_InFlight.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "frame/f_Clock.h"
#include "host/db/f_Statements.h"
#include "host/records/f_DateText.h"
#include "host/records/f_DeclareRows.h"

namespace taxdecl::host {
namespace {

constexpr int32_t Locked = 2;
constexpr int32_t Generated = 1;
constexpr int32_t NoFeedback = 0;
constexpr int32_t NetworkChannel = 0;
// Voided rows (flag 3) keep their key beside the record that replaced them;
// nothing here ever acts on them.
constexpr const char* KeyCondition = " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND BBLB=:BBLB AND XZCS=:XZCS AND SBBZ<>3";

// Empty when the file cannot be read; two empty ids compare equal in RunIsAlive, which then goes
// on to the process id.
std::string bootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot.
// The name in parentheses may hold blanks, so fields count from its end.
std::string startTicks(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    // The last parenthesis is searched for because the name itself may contain one: in "7 (a) b) S
    // 1" the fields start at S.
    auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // The first field after the name is number 3, so the twentieth one read is number 22; a
    // shorter line ends in the empty result.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return field;
    return {};
}

// Binds the four parameters KeyCondition names; a template because TRecordKey and TInFlightRecord
// share those field names but no base.
template <class TKey>
void bindKey(IDBParams& p, const TKey& k) {
    p.SetParamInteger("KJYWRID", k.KJYWRID);
    p.SetParamText("SDYF", k.SDYF);
    p.SetParamText("BBLB", k.BBLB);
    p.SetParamInteger("XZCS", k.XZCS);
}

}  // namespace

std::string CurrentRunId() {
    static const std::string id = bootId() + ":" + std::to_string(::getpid()) + ":" + startTicks(::getpid());
    return id;
}

// Takes the id apart as CurrentRunId joined it: "b1:4711:98765" is cut at positions 2 and 7 into
// boot b1, process 4711 and start 98765. Text without two colons counts as a run that is gone.
bool RunIsAlive(const std::string& runId) {
    auto first = runId.find(':');
    auto second = first == std::string::npos ? std::string::npos : runId.find(':', first + 1);
    if (second == std::string::npos) return false;
    if (runId.substr(0, first) != bootId()) return false;
    long pid = 0;
    try {
        pid = std::stol(runId.substr(first + 1, second - first - 1));
    } catch (const std::exception&) {
        return false;
    }
    // kill treats 0 and negative numbers as process groups, so such a value must not reach the
    // call below.
    if (pid <= 0) return false;
    std::string ticks = runId.substr(second + 1);
    // Empty means the process is gone or /proc cannot be read; a run id that does hold ticks then
    // counts as gone without asking kill.
    std::string now = startTicks(pid);
    if (!now.empty()) return now == ticks;
    // Without /proc only the process id is left to go by.
    return ticks.empty() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

namespace {

// Runs body in one transaction of its own: committed when body returns
// without calling abandon(result), rolled back (and result returned) when
// it does. A failed commit rolls back and gives -1.
template <class TBody>
int64_t InOwnTransaction(IDBMechanism* db, std::string& error, TBody&& body) {
    if (!db) {
        error = "no database";
        return -1;
    }
    if (db->StartTransaction() != 0) {
        error = db->LastError();
        return -1;
    }
    bool abandoned = false;
    // Only sets the flag and passes the value through, so body must return it at once; a negative
    // result returned without abandon would still be committed.
    auto abandon = [&](int64_t result) {
        abandoned = true;
        return result;
    };
    const int64_t result = body(abandon);
    if (abandoned) {
        db->Rollback();
        return result;
    }
    if (db->Commit() != 0) {
        error = db->LastError();
        db->Rollback();
        return -1;
    }
    return result;
}

}  // namespace

// Marker and row change as one unit: any result other than one changed row rolls both back. The
// marker goes first because its condition must see SBBZ as it stood before UpdateDeclareRow stores
// v.
int64_t StoreLockChange(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, bool locking,
                        std::string& error) {
    return InOwnTransaction(db, error, [&](auto&& abandon) -> int64_t {
        // Only a network declaration waits for an answer; a media one is done
        // once its package is written.
        const bool inFlight = locking && v.SBQD == NetworkChannel;
        auto bindMarker = [&](IDBParams& p) {
            BindRowCondition(p, v);
            // A media lock binds empty text here and so wipes the claim ClaimForMedia left;
            // unlocking does the same.
            p.SetParamText("RUN", inFlight ? CurrentRunId() : std::string());
            p.SetParamText("SINCE", inFlight ? DateTimeToText(clock::Now()) : std::string());
            p.SetParamInteger("LOCKED", Locked);
            if (locking) p.SetParamText("SELF", CurrentRunId());
        };
        // Only a record not locked yet is taken: of two runs exactly one
        // changes the row, the other finds it locked. A record another run
        // claimed for its media declaration is that run's to lock.
        std::string marker = std::string("UPDATE SBZB SET ZTRUN=:RUN, ZTSJ=:SINCE, ZTFS=''") + RowCondition(v) +
                             (locking ? " AND SBBZ<>:LOCKED AND (COALESCE(ZTRUN, '')='' OR ZTRUN=:SELF)" : "");
        int64_t marked = RunCommand(db, marker, bindMarker, error);
        if (marked < 0) return abandon(-1);
        // For a lock, no match has two meanings, so the rows are counted: a row that exists is
        // held by a lock or a marker and gives LockTaken, none at all gives 0.
        if (marked == 0) {
            if (!locking) return abandon(0);
            int64_t rows = -1;
            bool read = RunQuery(
                db, std::string("SELECT COUNT(*) FROM SBZB") + RowCondition(v),
                [&](IDBParams& p) { BindRowCondition(p, v); }, [&](IQuery& q) { rows = q.AsInteger(0); }, error);
            return abandon(!read ? -1 : rows > 0 ? LockTaken : 0);
        }
        int64_t changed = UpdateDeclareRow(db, v, clearChangeMark, error);
        if (changed != 1) return abandon(changed < 0 ? -1 : 0);
        return changed;
    });
}

int64_t StoreStateChange(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, bool unlocking,
                         const TStoredState& expected, std::string& error) {
    return InOwnTransaction(db, error, [&](auto&& abandon) -> int64_t {
        int64_t rows = -1, same = -1;
        // One query tells a missing row from a changed one. A record read with SBBZ 1 that now has
        // 2 gives rows 1 and same 0, hence StateMoved. A NULL WYSBH equals an empty expected
        // number.
        bool read = RunQuery(
            db,
            std::string("SELECT COUNT(*), COALESCE(SUM(SBBZ=:SBBZ AND SBZT=:SBZT AND COALESCE(WYSBH, '')=:WYSBH), 0) "
                        "FROM SBZB") +
                RowCondition(v),
            [&](IDBParams& p) {
                BindRowCondition(p, v);
                p.SetParamInteger("SBBZ", expected.SBBZ);
                p.SetParamInteger("SBZT", expected.SBZT);
                p.SetParamText("WYSBH", expected.WYSBH);
            },
            [&](IQuery& q) {
                rows = q.AsInteger(0);
                same = q.AsInteger(1);
            },
            error);
        if (!read) return abandon(-1);
        if (rows == 0) return abandon(0);
        if (same == 0) return abandon(StateMoved);
        // StoreLockChange calls StartTransaction again while this transaction is open, so
        // unlocking relies on db accepting a nested start; a refusal comes back as -1 and undoes
        // the whole change.
        int64_t changed = unlocking ? StoreLockChange(db, v, clearChangeMark, false, error)
                                    : UpdateDeclareRow(db, v, clearChangeMark, error);
        if (changed != 1) return abandon(changed < 0 ? -1 : 0);
        return changed;
    });
}

int64_t WallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool MarkUploadStarted(IDBMechanism* db, const std::string& wysbh, std::string& error) {
    if (!db) {
        error = "no database";
        return false;
    }
    // An empty number would match every row this run has marked whose WYSBH is still empty.
    if (wysbh.empty()) return true;
    return RunCommand(
               db, "UPDATE SBZB SET ZTFS=:MS WHERE WYSBH=:WYSBH AND ZTRUN=:RUN",
               [&](IDBParams& p) {
                   p.SetParamText("MS", std::to_string(WallClockMs()));
                   p.SetParamText("WYSBH", wysbh);
                   p.SetParamText("RUN", CurrentRunId());
               },
               error) >= 0;
}

// Touches the marker alone: SBBZ keeps its value, and rows another run marked under the same
// number stay as they are.
bool ClearInFlightByNumber(IDBMechanism* db, const std::string& wysbh, std::string& error) {
    if (!db) {
        error = "no database";
        return false;
    }
    if (wysbh.empty()) return true;
    return RunCommand(
               db, "UPDATE SBZB SET ZTRUN='', ZTSJ='', ZTFS='' WHERE WYSBH=:WYSBH AND ZTRUN=:RUN",
               [&](IDBParams& p) {
                   p.SetParamText("WYSBH", wysbh);
                   p.SetParamText("RUN", CurrentRunId());
               },
               error) >= 0;
}

// Lists the markers of live runs too, this one's included, so callers need RunIsAlive before
// settling anything. Records are appended to out, which is not emptied first.
bool ReadInFlight(IDBMechanism* db, int32_t kjywrid, std::vector<TInFlightRecord>& out, std::string& error) {
    if (!db) {
        error = "no database";
        return false;
    }
    return RunQuery(
        db,
        "SELECT KJYWRID, SDYF, BBLB, XZCS, BBMC, WYSBH, FKBS, ZTRUN, ZTSJ, ZTFS FROM SBZB "
        "WHERE KJYWRID=:KJYWRID AND COALESCE(ZTRUN, '')<>'' ORDER BY SDYF, BBLB, XZCS",
        [&](IDBParams& p) { p.SetParamInteger("KJYWRID", kjywrid); },
        [&](IQuery& q) {
            for (; !q.Eof(); q.Next()) {
                TInFlightRecord r;
                r.KJYWRID = static_cast<int32_t>(q.AsInteger(0));
                r.SDYF = q.AsString(1);
                r.BBLB = q.AsString(2);
                r.XZCS = static_cast<int32_t>(q.AsInteger(3));
                r.BBMC = q.AsString(4);
                r.WYSBH = q.AsString(5);
                r.FKBS = q.AsString(6);
                r.Run = q.AsString(7);
                r.Since = q.AsString(8);
                std::string upload = q.AsString(9);
                // ZTFS serves two purposes: "media" gives Media true and UploadMs 0, "1500" gives
                // 1500, and empty text gives 0.
                r.Media = upload == MediaClaim;
                r.UploadMs = upload.empty() || r.Media ? 0 : std::atoll(upload.c_str());
                out.push_back(std::move(r));
            }
        },
        error);
}

// Does not ask RunIsAlive itself: the caller must have found the run gone, or a declaration still
// under way would lose its marker.
int64_t SettleInFlight(IDBMechanism* db, const TInFlightRecord& record, bool received, std::string& error) {
    return InOwnTransaction(db, error, [&](auto&& abandon) -> int64_t {
        std::string sql = received
                              ? std::string("UPDATE SBZB SET ZTRUN='', ZTSJ='', ZTFS=''")
                              : std::string(
                                    "UPDATE SBZB SET ZTRUN='', ZTSJ='', ZTFS='', SBBZ=:GENERATED, SBZT=:NOFEEDBACK, "
                                    "SBSJ=:NOTIME, SBZTMC=''");
        sql += std::string(KeyCondition) + " AND ZTRUN=:RUN AND SBBZ=:LOCKED";
        int64_t changed = RunCommand(
            db, sql,
            [&](IDBParams& p) {
                bindKey(p, record);
                p.SetParamText("RUN", record.Run);
                p.SetParamInteger("LOCKED", Locked);
                if (!received) {
                    p.SetParamInteger("GENERATED", Generated);
                    p.SetParamInteger("NOFEEDBACK", NoFeedback);
                    p.SetParamText("NOTIME", DateTimeToText(TDateTime::Min()));
                }
            },
            error);
        return changed < 0 ? abandon(-1) : changed;
    });
}

// Takes the keys in turn and stops at the first it cannot have: with the third of three locked,
// the two claims already written are rolled back and LockTaken is returned. No keys at all gives
// 0.
int64_t ClaimForMedia(IDBMechanism* db, const std::vector<TRecordKey>& keys, std::string& error) {
    return InOwnTransaction(db, error, [&](auto&& abandon) -> int64_t {
        const std::string self = CurrentRunId();
        int64_t claimed = 0;
        for (const auto& key : keys) {
            int64_t sbbz = -1;
            std::string holder;
            bool read = RunQuery(
                db, std::string("SELECT SBBZ, COALESCE(ZTRUN, '') FROM SBZB") + KeyCondition,
                [&](IDBParams& p) { bindKey(p, key); },
                [&](IQuery& q) {
                    if (q.Eof()) return;
                    sbbz = q.AsInteger(0);
                    holder = q.AsString(1);
                },
                error);
            if (!read) return abandon(-1);
            if (sbbz < 0) {
                error = key.SDYF + " " + key.BBLB + " has no record";
                return abandon(-1);
            }
            // A claim of a run that is gone is taken over: nothing of it was
            // locked.
            if (sbbz == Locked || (!holder.empty() && holder != self && RunIsAlive(holder))) return abandon(LockTaken);
            // HOLDER is the value just read, so a row that changed hands in between matches
            // nothing and counts as taken instead of being overwritten.
            int64_t n = RunCommand(
                db,
                std::string("UPDATE SBZB SET ZTRUN=:RUN, ZTSJ=:SINCE, ZTFS=:MEDIA") + KeyCondition +
                    " AND SBBZ<>:LOCKED AND COALESCE(ZTRUN, '')=:HOLDER",
                [&](IDBParams& p) {
                    bindKey(p, key);
                    p.SetParamText("RUN", self);
                    p.SetParamText("SINCE", DateTimeToText(clock::Now()));
                    p.SetParamText("MEDIA", MediaClaim);
                    p.SetParamInteger("LOCKED", Locked);
                    p.SetParamText("HOLDER", holder);
                },
                error);
            if (n < 0) return abandon(-1);
            if (n != 1) return abandon(LockTaken);
            ++claimed;
        }
        return claimed;
    });
}

// The test on ZTFS spares the markers of network declarations this run still has under way. Having
// nothing to release is a success.
bool ReleaseOwnMediaClaims(IDBMechanism* db, int32_t kjywrid, std::string& error) {
    if (!db) {
        error = "no database";
        return false;
    }
    return RunCommand(
               db,
               "UPDATE SBZB SET ZTRUN='', ZTSJ='', ZTFS='' WHERE KJYWRID=:KJYWRID AND ZTRUN=:RUN AND "
               "ZTFS=:MEDIA",
               [&](IDBParams& p) {
                   p.SetParamInteger("KJYWRID", kjywrid);
                   p.SetParamText("RUN", CurrentRunId());
                   p.SetParamText("MEDIA", MediaClaim);
               },
               error) >= 0;
}

// Leaves SBBZ alone, because a claim precedes the lock and there is no lock to undo. The caller
// checks with RunIsAlive that the run is gone.
int64_t ReleaseMediaClaim(IDBMechanism* db, const TInFlightRecord& record, std::string& error) {
    if (!db) {
        error = "no database";
        return -1;
    }
    return RunCommand(
        db,
        std::string("UPDATE SBZB SET ZTRUN='', ZTSJ='', ZTFS=''") + KeyCondition + " AND ZTRUN=:RUN AND ZTFS=:MEDIA",
        [&](IDBParams& p) {
            bindKey(p, record);
            p.SetParamText("RUN", record.Run);
            p.SetParamText("MEDIA", MediaClaim);
        },
        error);
}

}  // namespace taxdecl::host
