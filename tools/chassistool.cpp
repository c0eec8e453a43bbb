// chassistool: writes the ".bullet" chassis of the data set's vehicle with Bullet's serializer:
// one box body (half extents 1 x 0.4 x 2, mass 800) at the origin.
//   chassistool <out.bullet>            writes the file
//   chassistool --check <file.bullet>   0 when the file holds what the tool writes
#include <btBulletDynamicsCommon.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>

static std::string Chassis() {
  btBoxShape shape(btVector3(1.0f, 0.4f, 2.0f));
  btVector3 inertia(0, 0, 0);
  shape.calculateLocalInertia(800.0f, inertia);
  btRigidBody body(800.0f, nullptr, &shape, inertia);
  btDefaultSerializer s;
  s.startSerialization();
  shape.serializeSingleShape(&s);
  body.serializeSingleObject(&s);
  s.finishSerialization();
  return std::string(reinterpret_cast<const char*>(s.getBufferPointer()),
                     static_cast<size_t>(s.getCurrentBufferSize()));
}

int main(int argc, char** argv) {
  const bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    fprintf(stderr, "usage: chassistool [--check] <file.bullet>\n");
    return 2;
  }
  const std::string bytes = Chassis();
  const char* path = argv[argc - 1];
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (have != bytes) {
      fprintf(stderr, "chassistool: %s differs from what the tool writes\n", path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    fprintf(stderr, "chassistool: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
