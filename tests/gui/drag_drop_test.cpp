#include "gui/drag_drop.h"

#include <gtest/gtest.h>

#include <memory>

TEST(DragDrop, ItemDragsShareOneNumberThatNoOtherPayloadTakes)
{
    const uint32_t kind = GUI::DragNDrop::ItemDragKind();
    EXPECT_NE(kind, 0u);
    auto first = std::make_unique<GUI::DragNDrop::eGenericInfo>(nullptr, 256);
    auto second = std::make_unique<GUI::DragNDrop::eGenericInfo>(nullptr, 256);
    EXPECT_NE(first->Number(), kind);
    EXPECT_EQ(second->Number(), first->Number() + 1);
    EXPECT_EQ(GUI::DragNDrop::ItemDragKind(), kind);
}
