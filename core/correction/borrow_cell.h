// A value that functions holding only a const reference to its owner may still fill (a cache),
// borrowed for one operation at a time: any number of readers, or one writer. A borrow that
// conflicts with one still held is a programming error and ends the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tavik::core {

template <class T>
class BorrowCell {
public:
    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;

    class Ref {
    public:
        explicit Ref(const BorrowCell& cell) : cell_(&cell) {
            if (cell.state_ < 0) conflict("already borrowed for writing");
            ++cell.state_;
        }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->state_; }
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

    private:
        const BorrowCell* cell_;
    };

    class Mut {
    public:
        explicit Mut(const BorrowCell& cell) : cell_(&cell) {
            if (cell.state_ != 0) conflict("already borrowed");
            cell.state_ = -1;
        }
        Mut(const Mut&) = delete;
        Mut& operator=(const Mut&) = delete;
        ~Mut() { cell_->state_ = 0; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        const BorrowCell* cell_;
    };

    Ref borrow() const { return Ref(*this); }
    Mut borrow_mut() const { return Mut(*this); }
    bool borrowed() const { return state_ != 0; }

private:
    [[noreturn]] static void conflict(const char* what) {
        std::fprintf(stderr, "fatal: %s\n", what);
        std::abort();
    }

    mutable T value_{};
    mutable int state_ = 0;  // readers > 0, a writer -1
};

}  // namespace tavik::core
