// Private to the 3D physics modules (objects/physics3d*.cpp): the check of a ".bullet" file's
// bytes before Bullet's file parser and the importer read them. Bullet's parser trusts the file:
// its type table sizes every member it copies and every record it walks, and a pointer that
// names no chunk stays a raw address that the importer then follows. The check refuses what
// they cannot read safely:
// - the structure: the header (little-endian only), chunks that lie inside the file, one DNA
//   block before the end and nothing after it, no second "DNA1" or "SDNANAME" anywhere (the
//   parser finds its DNA by searching the bytes), distinct non-zero chunk addresses;
// - the DNA: names, types and structures within range; every type the library knows with the
//   library's length (its own table for the file's pointer size), every structure the library
//   knows with the library's members, every structure as long as its members, none that
//   contains itself;
// - the records: every chunk's records within it, every pointer 0 or the address of a chunk (a
//   pointer to pointers 0);
// - what the importer reads: shapes of the kinds it converts in the records of their kind, their
//   names ending inside their chunk, their arrays (points, spheres, children, mesh parts,
//   vertices, indices, BVH nodes, triangle info) as long as their counts say, mesh indices that
//   name vertices, BVH trees that stay inside their nodes and name triangles of their mesh,
//   compound shapes that do not contain themselves; rigid bodies and BVHs in the records of the
//   file's precision, constraints with the header the importer reads.
// Depends on: Bullet's LinearMath (its own DNA tables) and its collision and dynamics headers.
#pragma once
#include <stdint.h>

// Null when the importer may read the file; else why not (a short phrase for the game log).
const char* CheckBulletBytes(const uint8_t* data, uint32_t length);
