// The views and text fields a window layer opened on one UI thread. Each UI
// thread pumps, paints and looks up only what it opened; a host may close
// an editor on another thread than the one that opened it, so each view
// keeps its thread's lists (a shared pointer) and leaves them, under their
// lock, from whichever thread closes it. Shared by the Xlib and XCB layers.
//
// Any thread: the owner thread and a thread closing one of its views.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace KIVGUI {

template <class View, class Field>
struct ThreadViewLists
{
    std::mutex lock;
    std::vector<View*> views;
    std::vector<Field*> fields;

    // The calling thread's lists.
    static const std::shared_ptr<ThreadViewLists>& ofThisThread()
    {
        thread_local const std::shared_ptr<ThreadViewLists> mine =
            std::make_shared<ThreadViewLists>();
        return mine;
    }

    std::vector<View*> viewsNow()
    {
        std::lock_guard<std::mutex> hold(lock);
        return views;
    }
    bool holds(const View* v)
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(views.begin(), views.end(), v) != views.end();
    }

    // The thread's active view is the one whose events are being handled
    // (a thread_local of the layer's, given as active).

    // The active view, else the one opened last; null for none.
    View* activeOrLast(View* active)
    {
        if (active)
            return active;
        std::lock_guard<std::mutex> hold(lock);
        return views.empty() ? nullptr : views.back();
    }
    // f on the active view, else on every view.
    template <class F>
    void forActiveOrEach(View* active, F f)
    {
        if (active)
            f(*active);
        else
            for (View* v : viewsNow())
                f(*v);
    }
    // Runs f with v active, then makes the view active before it so again
    // if it is still open.
    template <class F>
    void whileActive(View*& active, View* v, F f)
    {
        View* previous = active;
        active = v;
        f();
        active = holds(previous) ? previous : nullptr;
    }
    bool holdsField(const Field* f)
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(fields.begin(), fields.end(), f) != fields.end();
    }
    void add(View* v)
    {
        std::lock_guard<std::mutex> hold(lock);
        views.push_back(v);
    }
    void addField(Field* f)
    {
        std::lock_guard<std::mutex> hold(lock);
        fields.push_back(f);
    }
    // False when it was not (or no longer) listed: someone else removed it.
    bool remove(View* v) { return removeFrom(views, v); }
    bool removeField(Field* f) { return removeFrom(fields, f); }

private:
    template <class T>
    bool removeFrom(std::vector<T*>& list, T* item)
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto it = std::find(list.begin(), list.end(), item);
        if (it == list.end())
            return false;
        list.erase(it);
        return true;
    }
};

} // namespace KIVGUI
