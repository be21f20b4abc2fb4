/*
 * Keeps the list as a tree of names: add() creates nodes down the path and marks the last one, and
 * covers() returns true at the first marked node on the way, so add({"a"}) makes covers({"a","b"})
 * true.
 */
#include "InUseList.h"

namespace sorvel {

void InUseList::add(const std::vector<std::string>& names) {
    Node* node = &m_root;
    for (const std::string& name : names) {
        std::unique_ptr<Node>& child = node->children[name];
        if (!child) child = std::make_unique<Node>();
        node = child.get();
    }
    node->listed = true;
}

bool InUseList::covers(const std::vector<std::string>& names) const {
    const Node* node = &m_root;
    for (const std::string& name : names) {
        if (node->listed) return true;
        const auto found = node->children.find(name);
        if (found == node->children.end()) return false;
        node = found->second.get();
    }
    return node->listed;
}

}  // namespace sorvel
