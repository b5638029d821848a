// Undo history: the depth limit, shared rasters, and what the byte count charges for.
#include "editor/undo/History.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<Document> doc() { return newDocument(Raster(64, 48, 0xFF808080)); }

Obj boxAt(float x)
{
    Obj o;
    o.x1 = x; o.y1 = 0; o.x2 = x + 10; o.y2 = 10;
    return o;
}

TEST(History, KeepsTheNewestSixtyRecords)
{
    auto e = doc();
    for (int i = 0; i < 61; ++i) {
        pushUndo(*e);
        e->objects.push_back(boxAt(float(i)));
    }
    int undone = 0;
    while (undo(*e))
        ++undone;
    EXPECT_EQ(undone, 60);
    // The first edit (an empty list to one object) cannot be undone.
    ASSERT_EQ(e->objects.size(), 1u);
    EXPECT_EQ(e->redoStack.size(), 60u);
}

TEST(History, RecordsShareTheRasterAndUndoReinstallsIt)
{
    auto e = doc();
    const RasterPtr before = e->image;
    pushUndo(*e);
    EXPECT_EQ(e->undoStack.back().image, before) << "a record holds the image, not a copy";
    detachImage(*e).setPixel(0, 0, 0xFF000000);
    const int32_t versionAfterEdit = e->imageVersion;
    ASSERT_NE(e->image, before);

    ASSERT_TRUE(undo(*e));
    EXPECT_EQ(e->image, before);
    EXPECT_NE(e->imageVersion, versionAfterEdit) << "blur caches must see a new version";
    EXPECT_EQ(e->image->pixel(0, 0), 0xFF808080u);
    ASSERT_TRUE(redo(*e));
    EXPECT_EQ(e->image->pixel(0, 0), 0xFF000000u);
}

TEST(History, UndoClearsSelectionsAndTellsListeners)
{
    auto e = doc();
    pushUndo(*e);
    e->objects.push_back(boxAt(1));
    e->selection = {0};
    e->cropPending = true;
    DocChanges told;
    addListener(*e, [&](DocChanges what) { told |= what; });
    ASSERT_TRUE(undo(*e));
    EXPECT_TRUE(e->selection.empty());
    EXPECT_FALSE(e->cropPending);
    EXPECT_EQ(told & DocChange::Objects, DocChange::Objects);
}

TEST(History, BytesCountEachPictureOnceAndNotTheCurrentOne)
{
    auto e = doc();
    pushUndo(*e);
    pushUndo(*e);
    // Two records of the current image: only their object lists cost anything.
    EXPECT_LT(historyBytes(*e), size_t(1000));

    detachImage(*e).setPixel(1, 1, 0);
    const size_t picture = size_t(64) * 48 * 4;
    // The old image is now held by the records alone, and counted once for both.
    EXPECT_GE(historyBytes(*e), picture);
    EXPECT_LT(historyBytes(*e), 2 * picture);
}

TEST(History, DroppingTheNewestRecordLeavesTheRest)
{
    auto e = doc();
    pushUndo(*e);
    e->objects.push_back(boxAt(0));
    pushUndo(*e);
    ASSERT_TRUE(dropNewestUndo(*e));
    EXPECT_EQ(e->undoStack.size(), 1u);
    EXPECT_TRUE(e->undoStack.back().objects.empty());
}

} // namespace
