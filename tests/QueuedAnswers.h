#pragma once
// Question boxes answered by a test from a queue: each question is recorded, then answered with
// the next queued answer, or Cancel when none is left.
#include "common/dialogs/DialogOverrides.h"

#include <QStringList>
#include <deque>

inline auto AnswerFromQueue(std::deque<BoxAnswer>& answers, QStringList& questions)
{
    return [&answers, &questions](BoxIcon, const QString& text, bool) {
        questions << text;
        if (answers.empty())
            return BoxAnswer::Cancel;
        const BoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    };
}
