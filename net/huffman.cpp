// Adaptive Huffman coder: tree updates by ranked blocks (a sibling-property tree in the manner
// of Vitter's algorithm), code writing and reading, and the in-place compression of a tail.
#include <memory>

#include "core/common.h"
#include "net/msg_local.h"

int huff_bloc;

namespace {

int &bloc = huff_bloc;  // the shared bit cursor

// The compressor's and expander's work area; a 16-bit length prefix caps what it may hold.
constexpr int kWorkBytes = 65536;

huffCell_t *takeCell(huff_t *huff) {
  huffCell_t *cell;
  if (huff->freeCells) {
    cell = huff->freeCells;
    huff->freeCells = cell->nextFree;
  } else {
    cell = &huff->cells[huff->cellsUsed++];
  }
  cell->node = nullptr;
  cell->nextFree = nullptr;
  return cell;
}

void releaseCell(huff_t *huff, huffCell_t *cell) {
  cell->node = nullptr;
  cell->nextFree = huff->freeCells;
  huff->freeCells = cell;
}

}  // namespace

// Exchanges the places of a and b in the tree. Applied literally: for siblings it leaves the
// tree alone when a is the left child and exchanges the two when a is the right one; both
// ends of a connection do the same, so the codes agree.
void Huff_treeSwap(huff_t *huff, huffNode_t *a, huffNode_t *b) {
  huffNode_t *pa = a->parent;
  huffNode_t *pb = b->parent;
  if (pa) {
    if (pa->left == a) {
      pa->left = b;
    } else {
      pa->right = b;
    }
  } else {
    huff->root = b;
  }
  if (pb) {
    if (pb->left == b) {
      pb->left = a;
    } else {
      pb->right = a;
    }
  } else {
    huff->root = a;
  }
  a->parent = pb;
  b->parent = pa;
}

void Huff_listSwap(huffNode_t *a, huffNode_t *b) {
  std::swap(a->next, b->next);
  std::swap(a->prev, b->prev);
  if (a->next == a) a->next = b;
  if (b->next == b) b->next = a;
  if (a->next) a->next->prev = a;
  if (b->next) b->next->prev = b;
  if (a->prev) a->prev->next = a;
  if (b->prev) b->prev->next = b;
}

namespace {

// One more occurrence below node: moves it to the top of its block first, so that the rank
// list stays sorted by weight, then does the same for each ancestor.
void increment(huff_t *huff, huffNode_t *node) {
  if (!node) return;
  if (node->next && node->next->weight == node->weight) {
    huffNode_t *leader = node->head->node;
    if (leader != node->parent) Huff_treeSwap(huff, leader, node);
    Huff_listSwap(leader, node);
  }
  if (node->prev && node->prev->weight == node->weight) {
    node->head->node = node->prev;
  } else {
    releaseCell(huff, node->head);
  }
  node->weight++;
  if (node->next && node->next->weight == node->weight) {
    node->head = node->next->head;
  } else {
    node->head = takeCell(huff);
    node->head->node = node;
  }
  if (node->parent) {
    increment(huff, node->parent);
    if (node->prev == node->parent) {
      Huff_listSwap(node, node->parent);
      if (node->head->node == node) node->head->node = node->parent;
    }
  }
}

// Inserts a weight-1 node directly after the list head.
void insertAfterHead(huff_t *huff, huffNode_t *node) {
  huffNode_t *after = huff->listHead->next;
  node->next = after;
  if (after) {
    after->prev = node;
    if (after->weight == 1) {
      node->head = after->head;
    } else {
      node->head = takeCell(huff);
      node->head->node = node;
    }
  } else {
    node->head = takeCell(huff);
    node->head->node = node;
  }
  huff->listHead->next = node;
  node->prev = huff->listHead;
}

void freshTree(huff_t *huff) {
  memset(huff, 0, sizeof(*huff));
  huffNode_t *nyt = &huff->nodePool[huff->nodesUsed++];
  nyt->symbol = HUFF_NYT;
  huff->root = huff->listHead = huff->symbolNode[HUFF_NYT] = nyt;
}

// Writes the path from the root to node, root first. Bits at or past maxoffset are dropped
// and the cursor pinned at maxoffset + 1.
void sendCode(const huffNode_t *node, byte *fout, int maxoffset) {
  bool path[HUFF_MAX_NODES];
  int depth = 0;
  for (const huffNode_t *n = node; n->parent; n = n->parent) path[depth++] = n->parent->right == n;
  while (depth > 0) {
    if (bloc >= maxoffset) {
      bloc = maxoffset + 1;
      return;
    }
    Huff_putBit(path[--depth], fout, &bloc);
  }
}

// Walks from node to a leaf reading bits at bloc, never at or past limit. Returns the leaf,
// or null when the walk fell off the tree or hit the limit (*hitLimit set for the latter).
const huffNode_t *walk(const huffNode_t *node, const byte *fin, int limit, bool *hitLimit) {
  *hitLimit = false;
  while (node && node->symbol == HUFF_INTERNAL) {
    if (bloc >= limit) {
      *hitLimit = true;
      return nullptr;
    }
    node = Huff_getBit(fin, &bloc) ? node->right : node->left;
  }
  return node;
}

// Huff_transmit whose escape literals, which the code limit does not stop, also stay below
// endBits; *full is set when one would not.
void transmitBounded(huff_t *huff, int ch, byte *fout, int maxoffset, int endBits, bool *full) {
  if (huff->symbolNode[ch]) {
    sendCode(huff->symbolNode[ch], fout, maxoffset);
    return;
  }
  sendCode(huff->symbolNode[HUFF_NYT], fout, maxoffset);
  for (int i = 7; i >= 0; i--) {
    if (bloc >= endBits) {
      *full = true;
      return;
    }
    Huff_putBit((ch >> i) & 1, fout, &bloc);
  }
}

}  // namespace

void Huff_putBit(int bit, byte *fout, int *offset) {
  bloc = *offset;
  // A byte is cleared when its first bit is written; every bit is then set to its value, so
  // a position written twice (the compressor's pinned cursor) holds the last bit written.
  byte *b = &fout[bloc >> 3];
  if ((bloc & 7) == 0) *b = 0;
  const byte mask = static_cast<byte>(1 << (bloc & 7));
  *b = static_cast<byte>((bit & 1) ? (*b | mask) : (*b & ~mask));
  bloc++;
  *offset = bloc;
}

int Huff_getBit(const byte *fin, int *offset) {
  bloc = *offset;
  int t = (fin[bloc >> 3] >> (bloc & 7)) & 1;
  bloc++;
  *offset = bloc;
  return t;
}

int Huff_getBloc() { return bloc; }

void Huff_setBloc(int b) { bloc = b; }

void Huff_Init(huffman_t *huff) {
  freshTree(&huff->compressor);
  freshTree(&huff->decompressor);
}

void Huff_addRef(huff_t *huff, byte ch) {
  if (huff->symbolNode[ch]) {
    increment(huff, huff->symbolNode[ch]);
    return;
  }
  huffNode_t *leaf = &huff->nodePool[huff->nodesUsed++];
  huffNode_t *internal = &huff->nodePool[huff->nodesUsed++];

  internal->symbol = HUFF_INTERNAL;
  internal->weight = 1;
  insertAfterHead(huff, internal);

  leaf->symbol = ch;
  leaf->weight = 1;
  insertAfterHead(huff, leaf);  // joins the internal node's block, whose leader stays

  // The new internal node takes the escape leaf's place, with the escape on its left.
  huffNode_t *nyt = huff->symbolNode[HUFF_NYT];
  if (nyt->parent) {
    if (nyt->parent->left == nyt) {
      nyt->parent->left = internal;
    } else {
      nyt->parent->right = internal;
    }
  } else {
    huff->root = internal;
  }
  internal->right = leaf;
  internal->left = nyt;
  internal->parent = nyt->parent;
  nyt->parent = internal;
  leaf->parent = internal;

  huff->symbolNode[ch] = leaf;
  increment(huff, internal->parent);
}

void Huff_transmit(huff_t *huff, int ch, byte *fout, int maxoffset) {
  bool full;
  transmitBounded(huff, ch, fout, maxoffset, INT32_MAX, &full);
}

void Huff_offsetTransmit(huff_t *huff, int ch, byte *fout, int *offset, int maxoffset) {
  bloc = *offset;
  sendCode(huff->symbolNode[ch], fout, maxoffset);
  *offset = bloc;
}

int Huff_Receive(huffNode_t *node, int *ch, const byte *fin) {
  bool hitLimit;
  const huffNode_t *leaf = walk(node, fin, INT32_MAX, &hitLimit);
  if (!leaf) return 0;
  *ch = leaf->symbol;
  return *ch;
}

void Huff_offsetReceive(huffNode_t *node, int *ch, const byte *fin, int *offset, int maxoffset) {
  bloc = *offset;
  bool hitLimit;
  const huffNode_t *leaf = walk(node, fin, maxoffset, &hitLimit);
  if (hitLimit) {
    *ch = 0;
    *offset = maxoffset + 1;
    return;
  }
  if (!leaf) {
    *ch = 0;
    return;
  }
  *ch = leaf->symbol;
  *offset = bloc;
}

bool Huff_Compress(msg_t *mbuf, int offset) {
  int size = mbuf->cursize - offset;
  if (size <= 0 || offset < 0) return true;
  if (size > 0xFFFF) {
    Com_Printf("Huff_Compress: %i bytes do not fit the length prefix\n", size);
    return false;
  }

  auto huff = std::make_unique<huff_t>();
  freshTree(huff.get());
  auto seq = std::make_unique<byte[]>(kWorkBytes);  // zeroed

  seq[0] = static_cast<byte>(size >> 8);
  seq[1] = static_cast<byte>(size & 0xff);
  bloc = 16;
  const byte *in = mbuf->data + offset;
  constexpr int kWorkBits = kWorkBytes * 8;
  // A text of mostly new bytes codes longer than itself; it gets the room, so that it is never
  // sent cut. Codes and escape literals are bounded by the buffer, one byte short of its end so
  // that the partly filled last byte fits as well; the message's own size is checked below.
  bool full = false;
  for (int i = 0; i < size && !full; i++) {
    transmitBounded(huff.get(), in[i], seq.get(), kWorkBits - 8, kWorkBits - 8, &full);
    Huff_addRef(huff.get(), in[i]);
  }
  if (full || bloc > kWorkBits - 8) {
    Com_Printf("Huff_Compress: output does not fit the work buffer\n");
    return false;
  }
  bloc += 8;  // the partly filled last byte counts
  int outBytes = bloc / 8;
  if (offset + outBytes > mbuf->maxsize) {
    Com_Printf("Huff_Compress: compressed data do not fit the message\n");
    return false;
  }
  mbuf->cursize = offset + outBytes;
  memcpy(mbuf->data + offset, seq.get(), outBytes);
  return true;
}

void Huff_Decompress(msg_t *mbuf, int offset) {
  int size = mbuf->cursize - offset;
  if (size <= 0 || offset < 0) return;
  int room = mbuf->maxsize - offset;  // bytes of the message's area from offset on
  if (room <= 0) return;

  auto huff = std::make_unique<huff_t>();
  freshTree(huff.get());
  auto seq = std::make_unique<byte[]>(kWorkBytes);

  const byte *in = mbuf->data + offset;
  // The second length byte may lie just behind the tail, but never outside the area.
  int count = in[0] * 256 + (room > 1 ? in[1] : 0);
  if (count > room) count = room;
  const int limit = room * 8;  // bits are read only inside the area
  bloc = 16;
  for (int j = 0; j < count; j++) {
    if (bloc / 8 > size) break;  // input exhausted: the rest stays zero
    bool hitLimit;
    const huffNode_t *leaf = walk(huff->root, in, limit, &hitLimit);
    if (hitLimit) break;
    int ch = leaf ? leaf->symbol : 0;
    if (ch == HUFF_NYT) {
      if (bloc + 8 > limit) break;
      ch = 0;
      for (int i = 0; i < 8; i++) ch = (ch << 1) | Huff_getBit(in, &bloc);
    }
    seq[j] = static_cast<byte>(ch);
    Huff_addRef(huff.get(), static_cast<byte>(ch));
  }
  mbuf->cursize = offset + count;
  memcpy(mbuf->data + offset, seq.get(), count);
}
