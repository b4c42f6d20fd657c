#pragma once

#include "LogTreeItem.h"

// True at the first element of an ordered list of nodes that indirectly contains `node`;
// the rest are not asked. An empty list contains nothing.
template <typename List> bool indirectlyContains(const List &list, const LogTreeItem *node)
{
    for (const auto &element : list) {
        if (element->indirectlyContains(node))
            return true;
    }
    return false;
}
