#pragma once

#include <cstddef>

// A doubly linked list of pointers that keeps up to ten removed nodes for reuse.
class CMpgPtrList
{
public:
    static constexpr int kCacheSize = 10;

    CMpgPtrList() = default;
    ~CMpgPtrList();
    CMpgPtrList(const CMpgPtrList&) = delete;
    CMpgPtrList& operator=(const CMpgPtrList&) = delete;

    // False when no node can be had.
    bool AddTail(void* p);
    // The head's pointer, removed; nullptr when empty.
    void* RemoveHead();
    void* Head() const { return m_head ? m_head->value : nullptr; }
    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    int CachedNodes() const { return m_cached; }

private:
    struct Node
    {
        Node* prev = nullptr;
        Node* next = nullptr;
        void* value = nullptr;
    };
    Node* NewNode();
    void FreeNode(Node* n);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
    Node* m_cache = nullptr;
    int m_cached = 0;
};
