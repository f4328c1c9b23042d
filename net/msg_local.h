// Inside message coding: the static code pair and the tree steps that the tests look at.
#pragma once

#include "net/msg.h"

// The static byte code of the bit stream, built once by MSG_initHuffman.
extern huffman_t msgHuff;
// Its tables for the bit writer and reader, made from the trained pair (msg_bits.cpp).
void MSG_buildStaticTables();

// The Huffman coder's shared bit cursor (Huff_getBloc); the table coder keeps it as the tree
// walks would.
extern int huff_bloc;

// Exchange the places of a and b in the tree (with their subtrees) and in the rank list.
void Huff_treeSwap(huff_t *huff, huffNode_t *a, huffNode_t *b);
void Huff_listSwap(huffNode_t *a, huffNode_t *b);

// Field tables of the delta coder, in wire order.
extern const netField_t entityStateFields[51];
extern const netField_t playerStateFields[48];
