#pragma once

#include <string>

#include "main/JobRow.h"

namespace tarnvell {

class TPicture;

// The job list as the run sees it: rows read back by position, and the status written after a conversion.
class JobRows {
public:
    virtual int count() const = 0;
    virtual JobRow row(int index) const = 0;
    virtual void setStatus(int index, const std::string& status) = 0;

protected:
    ~JobRows() = default;
};

// One pass over the rows in list order: a row that is "已转换" is skipped, a row whose type text names no
// conversion is left as it is, every other row is converted and then marked "已转换". The first failure
// ends the run and leaves the runner; later rows stay as they were. `scratch` is the picture the
// conversions load into.
void runJobs(JobRows& rows, TPicture& scratch);

}  // namespace tarnvell
