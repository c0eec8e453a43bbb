// packtool: builds a resource pack from its readable manifest.
//   packtool <manifest.txt> <out.t6>
// A manifest holds one line a resource ("#" starts a comment):
//   chunk plain|tmp|wave                  starts a chunk (the first one is plain by default)
//   group <name> ... endgroup              a group head around the lines between
//   image <name> solid <w> <h> <r> <g> <b>
//   image <name> checker <w> <h> <cell> <r> <g> <b> <r> <g> <b>
//   image <name> gradient <w> <h> <r> <g> <b> <r> <g> <b>     top to bottom
//   image <name> ramp <w> <h> <r> <g> <b> <r> <g> <b>         left to right
//   image <name> strands <w> <h> <seed> <r> <g> <b> <r> <g> <b>   fur: root to tip colour
//   image <name> bumps <w> <h> <cells>     a normal map of cells x cells round bumps
//   image <name> ripples <w> <h> <seed>    a tiling ripple normal map (water)
//   image <name> ppm <file.ppm>            ASCII PPM, relative to the manifest
//   mesh <name> box <x> <y> <z> | plane <x> <z> | grid <cells> <size> | obj <file.obj>
//     | checker <x> <y> <cell>         the dark squares of a checkerboard, flat, facing +z
//     [texture <image>] [params <text>]   slot 0 shows an image of this pack; name parameters
//     [facesort]                           its triangles drawn in depth order (far first when
//                                          blended): a face table and the name parameter
//                                          "facesort"; a mesh of one shape only
//     [offset <x> <y> <z>]                 the shape moved by that much from its centre
//     [at <x> <y> <z>] [part <shape> [offset <x> <y> <z>] at <x> <y> <z> ...]   a mesh of parts
//                                          (sub-meshes), each in its own space placed there
//     [slot <1..7> <image>]                texture slot 1 to 7 shows an image of this pack
//     [uv2 <su> <sv>]                      second texture coordinates: the first ones scaled
//     [tangents]                           normal-map data: each vertex's tangent and handedness
//                                          (uv2 and tangents: not for a mesh of parts)
//   skinmesh <name> <skeleton> part <joint> <shape> [offset <x> <y> <z>] ... [texture <image>]
//     [params <text>] [slot ...] [uv2 ...] [tangents]   a skinned mesh, each part on a joint
//   ground <name> (the same shapes) [params <text>]   a ground-collision mesh; name parameters
//   camera <name> ortho|persp <x> <y> <z> <fov> <near> <far>
//   keypath <name> loop|once <segment ms> <x> <y> <z> [<x> <y> <z> ...]
//   damagetree <name> [<part> ...]         the parts that break off with the part of that name
//   phys <name> <file.bullet>              a Bullet file (RESSUB_PHYS), relative to the manifest
//   video <name> glcgz|theora <file>       a movie (RESSUB_VID), relative to the manifest, or
//   video <name> glcgz|theora moviegen <options>   the movie tool's movie of those options
#include <stdio.h>

#include <string>

#include "tools/packwrite.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: packtool <manifest.txt> <out.t6>\n");
    return 2;
  }
  std::string error;
  if (packwrite::BuildFromManifest(argv[1], argv[2], &error) != 0) {
    fprintf(stderr, "packtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
