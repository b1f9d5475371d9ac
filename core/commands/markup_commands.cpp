// The markup store's commands. Each holds the store lock for its whole
// work; the queries copy what they answer before the lock is let go.
#include "commands/markup_commands.hpp"

#include <iostream>

namespace brev::commands {
namespace {

// The pointers refer to records inside the store, so the caller's lock must still be held. In
// `return records_json(...)` the JSON is complete before the guard is destroyed.
Json records_json(const std::vector<const markup::MarkupData*>& records) {
    Json out = Json::array();
    for (const auto* m : records) out.push_back(markup::store_form_json(*m));
    return out;
}

}  // namespace

CommandResult markup_add(CommandEnv& env, markup::MarkupData markup) {
    auto store = env.state.markup_store.write();
    // The lock attempt itself can fail, so the guard is tested before it is dereferenced.
    if (!store) return app_failure(AppError::state_lock());
    (*store)->upsert_markup(std::move(markup));
    return Json(nullptr);
}

// The target is named by page_id and markup_id, apart from the record. The store's result is the
// answer, unlike markup_add, which answers null.
CommandResult markup_update(CommandEnv& env, std::string page_id, std::string markup_id, markup::MarkupData markup) {
    auto store = env.state.markup_store.write();
    if (!store) return app_failure(AppError::state_lock());
    return Json((*store)->update_markup(page_id, markup_id, std::move(markup)));
}

CommandResult markup_delete(CommandEnv& env, std::string page_id, std::string markup_id) {
    auto store = env.state.markup_store.write();
    if (!store) return app_failure(AppError::state_lock());
    return Json((*store)->delete_markup(page_id, markup_id));
}

CommandResult markup_clear(CommandEnv& env) {
    auto store = env.state.markup_store.write();
    if (!store) return app_failure(AppError::state_lock());
    (*store)->clear_markup_store();
    return Json(nullptr);
}

// Clearing and loading happen under one write lock, so no reader sees the store empty or half
// filled in between. An empty list leaves the store empty.
CommandResult markup_bulk_load(CommandEnv& env, StoredMarkupPages markups) {
    auto store = env.state.markup_store.write();
    if (!store) return app_failure(AppError::state_lock());
    (*store)->clear_markup_store();
    std::size_t count = 0;
    for (auto& [page_id, records] : markups) {
        // Counted before the move, after which records no longer holds its elements.
        count += records.size();
        (*store)->load_page_markups(page_id, std::move(records));
    }
    std::cout << "[MarkupStore] Bulk loaded " << count << " markups" << std::endl;
    return Json(count);
}

// The count covers this part alone: parts of 500 and 200 markups answer 500 and then 200, so a
// total is the caller's to add up.
CommandResult markup_bulk_append(CommandEnv& env, StoredMarkupPages markups) {
    auto store = env.state.markup_store.write();
    if (!store) return app_failure(AppError::state_lock());
    std::size_t count = 0;
    for (auto& [page_id, records] : markups) {
        count += records.size();
        (*store)->append_page_markups(page_id, std::move(records));
    }
    return Json(count);
}

CommandResult get_all_markups(CommandEnv& env, std::string page_id) {
    auto store = env.state.markup_store.read();
    if (!store) return app_failure(AppError::state_lock());
    return records_json((*store)->page_markups(page_id));
}

CommandResult get_visible_markups(CommandEnv& env, std::string page_id, double min_x, double min_y, double max_x,
                                  double max_y) {
    // A read lock is enough, as the query changes nothing.
    auto store = env.state.markup_store.read();
    if (!store) return app_failure(AppError::state_lock());
    return records_json((*store)->query_visible_markups(page_id, min_x, min_y, max_x, max_y));
}

// Answers ids only, for a coarse first selection.
CommandResult get_markup_candidates(CommandEnv& env, std::string page_id, double x, double y, double radius) {
    auto store = env.state.markup_store.read();
    if (!store) return app_failure(AppError::state_lock());
    Json ids = Json::array();
    // The search area is a square, not a circle: x 100, y 50 and radius 5 give 95 to 105 by 45 to
    // 55, so its corners lie farther than the radius from the point.
    for (const auto* m : (*store)->query_visible_markups(page_id, x - radius, y - radius, x + radius, y + radius))
        ids.push_back(m->id);
    return ids;
}

}  // namespace brev::commands
