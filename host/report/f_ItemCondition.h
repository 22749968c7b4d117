// The months an item load covers: from the start month to the end month,
// both included (yyyymm; an empty bound is open).
#pragma once

#include <string>

#include "frame/f_ReportIntf.h"

namespace taxdecl::host {

class TItemCondition final : public TInterfaced<IItemCondition> {
public:
    void SetStartMonth(const std::string& sdyf) override { start_ = sdyf; }
    void SetEndMonth(const std::string& sdyf) override { end_ = sdyf; }
    std::string GetStartMonth() override { return start_; }
    std::string GetEndMonth() override { return end_; }

private:
    std::string start_, end_;
};

}  // namespace taxdecl::host
