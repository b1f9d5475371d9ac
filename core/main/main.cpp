// The desktop program. The window and the embedded interface come with the
// desktop shell; until then the program reports what it is and exits.
#include <iostream>

int main() {
    std::cout << "Brevantile: the desktop window is not part of this build yet; "
                 "use brevantile-invoke to drive the core commands."
              << std::endl;
    return 0;
}
