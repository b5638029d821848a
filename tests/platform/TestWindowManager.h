#pragma once
// openbox on a test's own display, for tests that need a window manager: started once per test
// suite, stopped with it.
#include "platform/XTestClient.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

class TestWindowManager {
public:
    // Starts openbox; false when it cannot be run.
    bool start()
    {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        return process_->waitForStarted(10000);
    }
    void stop()
    {
        if (!process_)
            return;
        process_->terminate();
        if (!process_->waitForFinished(10000))
            process_->kill();
        process_->waitForFinished(10000);
        process_.reset();
    }
    ~TestWindowManager() { stop(); }

    // Waits until the manager announces itself on the root window (it manages the screen).
    static bool waitUntilRunning(XTestClient& x)
    {
        const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
        return WaitUntil([&] {
            auto* r = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, x.root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool ok = r && xcb_get_property_value_length(r) == 4;
            free(r);
            return ok;
        });
    }

private:
    std::unique_ptr<QProcess> process_;
};

// A test suite that runs under openbox: the manager starts before the suite's first test and stops
// after its last.
class OpenboxSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wm = new TestWindowManager;
        ASSERT_TRUE(wm->start()) << "openbox is needed for this test";
    }
    static void TearDownTestSuite()
    {
        delete wm;
        wm = nullptr;
    }
    static inline TestWindowManager* wm = nullptr;
};
