#pragma once
// Per-page markup records with an R-tree each.
namespace brev {

class MarkupStore {
public:
    MarkupStore() = default;
};

}  // namespace brev
