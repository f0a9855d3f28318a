/*
 * Frames an output: kBom is written on construction, kLineEnd just before the file is committed.
 */
#include "output_writer.h"

namespace sorvika {

OutputWriter::OutputWriter(std::filesystem::path target)
    : file_(std::move(target)) {
  file_.write(kBom);
}

void OutputWriter::commit() {
  file_.write(kLineEnd);
  file_.commit();
}

}  // namespace sorvika
