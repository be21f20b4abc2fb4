#pragma once
// The entries of the tree's in-use list ("in-use.txt": files held open by
// running programs), kept by their names so that a path is looked up once,
// one step per name, whatever the number of entries.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sorvel {

class InUseList {
public:
    // Adds the entry the names lead to (relative to the root); no names: the
    // root itself, and so everything.
    void add(const std::vector<std::string>& names);
    // True when `names` lead to an entry of the list or to something below one.
    bool covers(const std::vector<std::string>& names) const;
    bool empty() const { return !m_root.listed && m_root.children.empty(); }

private:
    struct Node {
        bool listed = false;
        std::map<std::string, std::unique_ptr<Node>> children;
    };
    Node m_root;
};

}  // namespace sorvel
