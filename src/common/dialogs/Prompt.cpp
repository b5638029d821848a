#include "common/dialogs/Prompt.h"

bool ShowPrompt(QWidget*, const QString&, std::vector<PromptField>&, const QString&) { return false; }
