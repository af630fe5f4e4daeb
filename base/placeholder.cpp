// Keeps the library non-empty until the first source lands.
namespace tavik::base { void placeholder() {} }
