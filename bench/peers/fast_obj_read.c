/* The peer of `kerovan-cli info` as a whole process: reads an OBJ file with fast_obj and prints
 * its counts. Built against a fast_obj source tree outside this repository, for benchmarks only. */
#include <stdio.h>

#include "fast_obj.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.obj\n", argv[0]);
    return 2;
  }
  fastObjMesh* mesh = fast_obj_read(argv[1]);
  if (!mesh) return 1;
  printf("positions: %u\nfaces: %u\n", mesh->position_count - 1, mesh->face_count);
  fast_obj_destroy(mesh);
  return 0;
}
