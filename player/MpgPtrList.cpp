#include "player/MpgPtrList.h"

#include <new>

CMpgPtrList::~CMpgPtrList()
{
    while (m_head) {
        Node* n = m_head;
        m_head = n->next;
        delete n;
    }
    while (m_cache) {
        Node* n = m_cache;
        m_cache = n->next;
        delete n;
    }
}

CMpgPtrList::Node* CMpgPtrList::NewNode()
{
    if (m_cache) {
        Node* n = m_cache;
        m_cache = n->next;
        --m_cached;
        *n = Node{};
        return n;
    }
    return new (std::nothrow) Node();
}

void CMpgPtrList::FreeNode(Node* n)
{
    if (m_cached < kCacheSize) {
        n->next = m_cache;
        m_cache = n;
        ++m_cached;
        return;
    }
    delete n;
}

bool CMpgPtrList::AddTail(void* p)
{
    Node* n = NewNode();
    if (!n)
        return false;
    n->value = p;
    n->prev = m_tail;
    if (m_tail)
        m_tail->next = n;
    else
        m_head = n;
    m_tail = n;
    ++m_count;
    return true;
}

void* CMpgPtrList::RemoveHead()
{
    if (!m_head)
        return nullptr;
    Node* n = m_head;
    m_head = n->next;
    if (m_head)
        m_head->prev = nullptr;
    else
        m_tail = nullptr;
    --m_count;
    void* value = n->value;
    FreeNode(n);
    return value;
}
