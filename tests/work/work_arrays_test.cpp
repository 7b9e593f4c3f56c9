/*
 * Checks the work area shared by the whole run: workArrays() gives the same object on every call,
 * and each listed array starts at zero, accepts slots 0 through MaxPoints, and throws RangeError
 * on writes and const reads outside them. Each array is then cleared, and NSpl() is checked
 * against DefaultNSpl.
 */
#include <gtest/gtest.h>

#include "work/nspl.h"
#include "work/work_arrays.h"

namespace quorvane {
namespace {

TEST(WorkArrays, EverySlotFrom0ToMaxPointsIsReachableAndNoOtherOne)
{
    WorkArrays& w = workArrays();
    EXPECT_EQ(&w, &workArrays()) << "one work area for the whole run";
    struct Case {
        int slot;
        bool valid;
    };
    // MaxPoints is itself a valid slot. The cases probe both ends, the first slot past each, and
    // one far outside.
    const Case cases[] = {{-1, false},     {0, true}, {1, true}, {MaxPoints, true}, {MaxPoints + 1, false},
                          {1 << 30, false}};
    for (WorkArray* a : {&w.X, &w.Y, &w.E, &w.E0, &w.YEnv, &w.t, &w.t1, &w.r, &w.r1, &w.r2, &w.a, &w.b, &w.c, &w.d,
                         &w.u, &w.v, &w.Aii}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.slot);
            if (c.valid) {
                // Each valid slot is written once per array, so zero here is the start-up value,
                // not one left by an earlier case.
                EXPECT_EQ((*a)[c.slot], 0.0) << "all slots are zero at start-up";
                (*a)[c.slot] = 2.5;
                EXPECT_EQ(std::as_const(*a)[c.slot], 2.5);
            } else {
                try {
                    (*a)[c.slot] = 1.0;
                    ADD_FAILURE() << "slot accepted";
                } catch (const RangeError& e) {
                    EXPECT_STREQ(e.what(), "Range check error");
                }
                EXPECT_THROW((void)std::as_const(*a)[c.slot], RangeError) << "reads are checked too";
            }
        }
        // The area is shared, so the 2.5 written above must not outlive this test.
        a->clear();
        EXPECT_EQ((*a)[MaxPoints], 0.0);
    }
    EXPECT_EQ(NSpl(), DefaultNSpl);
}

} // namespace
} // namespace quorvane
