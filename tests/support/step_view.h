// A progress view that keeps the texts and positions a run of steps set,
// in order.
#pragma once

#include <string>
#include <vector>

#include "frame/f_UIIntf.h"

namespace taxdecl::test {

// Appends each SetText and SetPosition call to its own list, so the order between a text and a
// position is not kept. The getters answer the latest entry, or 0 and an empty text before the
// first. Step and SetMaximum change nothing: the maximum stays 100 and the view is always active.
class TStepRecordingView final : public TInterfaced<IProgressView> {
public:
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
    void Begin(const std::string&, int32_t, const std::string&) override {}
    void SetText(const std::string& text) override { texts.push_back(text); }
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t position) override { positions.push_back(position); }
    void Step(int32_t) override {}
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    void End() override {}
    int32_t GetPosition() override { return positions.empty() ? 0 : positions.back(); }
    int32_t GetMaximum() override { return 100; }
    std::string GetText() override { return texts.empty() ? "" : texts.back(); }
    bool IsActive() override { return true; }
};

}  // namespace taxdecl::test
