/*
 * Keeps one set of dialog answers for the whole program, created empty on first use.
 */
#include "common/dialogs/DialogOverrides.h"

namespace {

DialogOverrides& slot()
{
    static DialogOverrides overrides;
    return overrides;
}

} // namespace

void SetDialogOverrides(DialogOverrides overrides)
{
    slot() = std::move(overrides);
}

const DialogOverrides& CurrentDialogOverrides()
{
    return slot();
}
