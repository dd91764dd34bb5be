// Intrusive doubly linked lists whose nodes carry their own links; a list
// owns its nodes (deleting the list deletes them) unless it is emptied first.
#pragma once

class CListNode {
 public:
  virtual ~CListNode() {}
  CListNode* next = nullptr;
  CListNode* prev = nullptr;
};

template <class T>
class CNodeList {
 public:
  CNodeList() {}
  CNodeList(const CNodeList&) = delete;
  CNodeList& operator=(const CNodeList&) = delete;

  virtual void AddTail(T* node) {
    count += 1;
    node->prev = tail;
    node->next = nullptr;
    if (head) tail->next = node;
    else head = node;
    tail = node;
  }
  // Forgets every element without deleting any (the count starts again).
  void Empty() {
    head = tail = nullptr;
    count = 0;
  }
  // Unlinks one element (not deleted).
  void Unlink(T* node) {
    if (node->prev) node->prev->next = node->next;
    else head = static_cast<T*>(node->next);
    if (node->next) node->next->prev = node->prev;
    else tail = static_cast<T*>(node->prev);
    node->next = node->prev = nullptr;
    count -= 1;
  }
  static T* Next(T* node) { return static_cast<T*>(node->next); }

  virtual ~CNodeList() {
    CListNode* n = head;
    while (n) {
      CListNode* next = n->next;
      delete n;
      n = next;
    }
  }

  int count = 0;
  T* head = nullptr;
  T* tail = nullptr;
};
