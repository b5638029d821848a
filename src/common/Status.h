/*
 * Both types convert to true on success, so a result can be tested directly in a condition.
 */
#pragma once
// Failures cross module boundaries as values: an empty error text means success.
#include <QString>
#include <utility>

struct Status {
    QString error;
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
    static Status Ok() { return {}; }
    // An empty reason is replaced because an empty error would read as success.
    static Status Fail(QString why) { return {why.isEmpty() ? QStringLiteral("Unknown error") : std::move(why)}; }
};

// T must be default-constructible, since a failure still carries a T{}.
template <class T>
struct Result {
    T value{};
    QString error;
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
    static Result Ok(T v) { return {std::move(v), {}}; }
    static Result Fail(QString why) { return {T{}, why.isEmpty() ? QStringLiteral("Unknown error") : std::move(why)}; }
};
