#pragma once

// Status of every effect unit call: 0 done, 1 out of memory at creation,
// 2 refused (index or value outside the unit's range, null argument). A refused
// setter keeps the unit's old value.
enum FxStatus : int {
    kFxNoError = 0,
    kFxMemError = 1,
    kFxInvalidArgument = 2,
};
