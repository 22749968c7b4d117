// Feedback on top of the declaration fixture: months declared over the
// network or on media, the authority's feedback documents and the zips that
// carry them, and the runs of network and media feedback.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/base/f_Zip.h"
#include "tests/declare/declare_fixture.h"

namespace taxdecl::test {

// One answered declaration of a declaration-feedback document.
struct TSbfkRow {
    std::string wysbh, sfcg, fkxx;
};
// One row of a debit-feedback document.
struct TKkfkRow {
    std::string wysbh, sfcg, fkxx, ykkhj, ykje;
};
// One taxpayer of an identification-number update.
struct TZrrxxRow {
    std::string zzlxDm, zzhm, nsrsbh;
};

inline std::string SbfkDoc(const std::vector<TSbfkRow>& rows) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><sbfkbody>";
    for (const auto& r : rows)
        x += "<sbfk><jywysbh>" + r.wysbh + "</jywysbh><sfcg>" + r.sfcg + "</sfcg><fkxx>" + r.fkxx + "</fkxx></sbfk>";
    return x + "</sbfkbody></taxML>";
}
inline std::string KkfkDoc(const std::vector<TKkfkRow>& rows) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><kkfkbody>";
    for (const auto& r : rows)
        x += "<kkfk><jywysbh>" + r.wysbh + "</jywysbh><sfcg>" + r.sfcg + "</sfcg><fkxx>" + r.fkxx +
             "</fkxx><ykkhj>" + r.ykkhj + "</ykkhj><ykje>" + r.ykje + "</ykje></kkfk>";
    return x + "</kkfkbody></taxML>";
}
inline std::string FkxxDoc(const std::string& wysbh) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><fkxxbody><jywysbh>" + wysbh +
           "</jywysbh></fkxxbody></taxML>";
}
inline std::string ZffkDoc(const std::string& wysbh, const std::string& zfpch, const std::string& fkxx,
                           const std::string& sfcg) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><zffk><WYSBH>" + wysbh + "</WYSBH><ZFPCH>" + zfpch +
           "</ZFPCH><FKXX>" + fkxx + "</FKXX><SFCG>" + sfcg + "</SFCG></zffk></taxML>";
}
inline std::string ZrrxxDoc(const std::string& kjywrsbh, const std::vector<TZrrxxRow>& rows) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><zrrxx><zrrxxtitle><kjywrsbh>" + kjywrsbh +
                    "</kjywrsbh></zrrxxtitle><zrrxxbody>";
    for (const auto& r : rows)
        x += "<zrrxxmx><zzlxDm>" + r.zzlxDm + "</zzlxDm><zzhm>" + r.zzhm + "</zzhm><nsrsbh>" + r.nsrsbh +
             "</nsrsbh></zrrxxmx>";
    return x + "</zrrxxbody></zrrxx></taxML>";
}

using TMembers = std::vector<std::pair<std::string, std::string>>;  // name, bytes

class FeedbackTest : public DeclareTest {
public:
    // A number of the authority's form for a month: five fields, the
    // third a 17-digit time stamp.
    static std::string NumberOf(const std::string& sdyf) {
        return "SB0603_" + std::string(kAgentSbh) + "_" + sdyf + "15100000000_0_01";
    }

    // A generated month with the authority's form of number.
    ComPtr<IDeclareInfo> Generated(const std::string& sdyf, int32_t djbz = 0) {
        auto rec = GeneratedMonth(sdyf, djbz);
        if (!rec) return {};
        Exec("UPDATE SBZB SET WYSBH = '" + NumberOf(sdyf) + "' WHERE SDYF = '" + sdyf + "'");
        return Stored(sdyf);
    }
    // A month declared over the network: locked, state 5.
    ComPtr<IDeclareInfo> Declared(const std::string& sdyf) {
        auto rec = Generated(sdyf);
        if (!rec) return {};
        EXPECT_EQ(service_->Declare(Condition(0).get(), Select({rec}).get(), nullptr), 0) << Message();
        return Stored(sdyf);
    }
    // A month declared on media: locked, state 0, channel 1.
    ComPtr<IDeclareInfo> DeclaredOnMedia(const std::string& sdyf) {
        auto rec = Generated(sdyf);
        if (!rec) return {};
        EXPECT_EQ(service_->Declare(Condition(1).get(), Select({rec}).get(), nullptr), 0) << Message();
        return Stored(sdyf);
    }

    // Writes a zip of the members (in that order) named name, in a folder
    // of its own; its path.
    std::string Zip(const std::string& name, const TMembers& members) {
        std::string dir = host_.Dir() + "zips/" + std::to_string(++zips_) + "/";
        std::filesystem::create_directories(dir + "m");
        std::vector<std::string> files;
        for (const auto& [member, bytes] : members) {
            std::string path = dir + "m/" + member;
            std::ofstream(path, std::ios::binary) << bytes;
            files.push_back(path);
        }
        std::string error;
        EXPECT_TRUE(host::ZipFiles(files, dir + name, host::TZipForm::Best, error)) << error;
        return dir + name;
    }
    // A feedback file "FK_<number>.zip" of the documents.
    std::string FeedbackFile(const std::string& wysbh, const TMembers& members) {
        return Zip("FK_" + wysbh + ".zip", members);
    }
    // The usual answer to an accepted declaration with tax due.
    TMembers Accepted(const std::string& wysbh, const std::string& due) {
        return {{"sbfk.xml", SbfkDoc({{wysbh, "1", "申报成功。"}})},
                {"kkfk.xml", KkfkDoc({{wysbh, "1", "扣款成功。", due, due}})},
                {"fkxx.xml", FkxxDoc(wysbh)}};
    }
    // The head file the authority puts first.
    std::string HeadFile(const std::string& name = "SB_HEAD.xml") {
        return WriteFile(name, "<?xml version=\"1.0\"?><head/>");
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string dir = host_.Dir() + "files/" + std::to_string(++zips_) + "/";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + name, std::ios::binary) << bytes;
        return dir + name;
    }

    // Network feedback of the records with the next answer's files.
    int32_t NetFeedback(std::initializer_list<ComPtr<IDeclareInfo>> records, std::vector<std::string> files,
                        IProgressView* view = nullptr) {
        net_->answerFiles.push_back(std::move(files));
        auto c = service_->CreateCondition();
        c->SetFKQD(0);
        return service_->Feedback(c.get(), Select(records).get(), view);
    }
    int32_t MediaFeedback(const std::string& package) {
        auto c = service_->CreateCondition();
        c->SetFKQD(1);
        c->SetFKPath(package);
        return service_->Feedback(c.get(), Select({}).get(), nullptr);
    }

    // One SBZB column of the month's record as text.
    std::string Column(const std::string& sdyf, const std::string& column) {
        auto q = host_.Host().DB()->NewQuery("SELECT " + column + " FROM SBZB WHERE SDYF = '" + sdyf + "'");
        EXPECT_TRUE(q && q->Open() && !q->Eof()) << column;
        return q && !q->Eof() ? q->AsString(0) : std::string();
    }

    // The whole content of the tables feedback changes, for comparison.
    std::string Rows() {
        std::string all;
        for (const char* sql : {"SELECT * FROM SBZB ORDER BY ID", "SELECT * FROM SBZFXX ORDER BY ID",
                                "SELECT KJYWRID, NSRID, NSRSBH, DJBZ, DJWYSBH FROM NSRJCXXZB ORDER BY NSRID"}) {
            auto q = host_.Host().DB()->NewQuery(sql);
            EXPECT_TRUE(q && q->Open()) << sql;
            for (; q && !q->Eof(); q->Next()) {
                for (int32_t i = 0; i < q->FieldCount(); ++i) all += q->AsString(i) + "|";
                all += "\n";
            }
        }
        return all;
    }

    int zips_ = 0;
};

}  // namespace taxdecl::test
