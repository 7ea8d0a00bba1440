#include "AssocList.h"

#include "Common.Debug.h"

namespace AssocListDetail {

namespace {
constexpr std::string_view UnitName = "AssocList";
constexpr int LineLockedOnDestroy = 208;   // fixed: part of the message
} // namespace

void ReportLockedOnDestroy() noexcept
{
    try {
        DebugFile().WriteMessage(EAssertionFailed({}, UnitName, LineLockedOnDestroy).Message());
    } catch (...) {
        // Out of memory while reporting: nothing more can be done here.
    }
}

} // namespace AssocListDetail
