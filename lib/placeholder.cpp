// Support library.
namespace qp_lib_anchor { int anchor = 0; }
