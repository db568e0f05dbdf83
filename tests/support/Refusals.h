#pragma once

#include <gmock/gmock.h>

#include "imaging/io/Errors.h"

namespace tarnvell::test {

// Matches a body that raises EInvalidGraphic with the text the user sees and the refusal of the check meant
// to refuse, so that a table of refused files cannot pass on an earlier check firing.
inline auto RefusedWith(const char* text, Refusal refusal) {
    return ::testing::Throws<EInvalidGraphic>(
        ::testing::AllOf(::testing::Property("what", &EInvalidGraphic::what, ::testing::StrEq(text)),
                         ::testing::Property("refusal", &EInvalidGraphic::refusal, refusal)));
}

}  // namespace tarnvell::test
