// Must not compile: an override names a field the record does not have.
#include <boost/describe/class.hpp>
#include <string>

#include "lib/fields/described.h"

struct Form {
  std::string Title;
  static constexpr std::string_view kRecordName = "Form";
  static constexpr fields::FieldOverride kFieldOverrides[] = {{"Titel", "title", "required"}};
};
BOOST_DESCRIBE_STRUCT(Form, (), (Title))

int main() { return static_cast<int>(fields::DescribedTable<Form>().fields.size()); }
