/* Every declaration of vff.h used once, so that both header checks compile
 * each as its language sees it; the calls run only on a null handle. */
static int uses_every_declaration(vff_folder *folder, vff_writer *writer)
{
    vff_entry entry;
    /* A plain 0 works in both languages: it becomes a null context and null callbacks, where
       nullptr would not compile as C99. */
    vff_input input = {0, 0, 0};
    uint32_t index = 0;
    uint32_t problems = VFF_PROBLEM_OFFSET_BOUND | VFF_PROBLEM_PAST_END | VFF_PROBLEM_REFUSED_NAME |
                        VFF_PROBLEM_DUPLICATE_NAME;
    int32_t system_error = 0;
    /* An array bound in C++ must be a constant expression, so these two declarations also check
       that both size names can serve as one. */
    char name[VFF_NAME_UTF8_SIZE];
    char buffer[VFF_NAME_SIZE];
    int failures = 0;
    failures += vff_open_path("", &folder, &system_error) != VFF_OK;
    failures += vff_open_input(&input, &folder, &system_error) != VFF_OK;
    failures += vff_count(folder) != 0;
    failures += vff_entry_at(folder, 0, &entry) != VFF_OK;
    failures += vff_find(folder, "", &index) != VFF_OK;
    failures += vff_read(folder, 0, 0, buffer, 0, &system_error) != VFF_OK;
    failures += vff_file_name(folder, 0, name) != VFF_OK;
    failures += vff_problems(folder, 0, &problems) != VFF_OK;
    {
        vff_problem problem;
        vff_entry entries[1];
        vff_output output;
        char text[VFF_KIND_SIZE];
        uint64_t file_offset = 0;
        uint32_t in_file = 0;
        vff_severity severity = VFF_SEVERITY_NOTE;
        failures += vff_open_path_with("", VFF_OPEN_CUT_DIRECTORY, &folder, &system_error) != VFF_OK;
        failures += vff_open_input_with(&input, 0, &folder, &system_error) != VFF_OK;
        failures += vff_problem_count(folder, VFF_WHOLE_FOLDER) != 0;
        failures += vff_problem_at(folder, 0, 0, &problem) != VFF_OK;
        /* Naming the fields makes the compiler check their spelling and type: kind is indexed as
           characters, text is compared with a null pointer, and other with -1, the value for no
           other member. */
        failures += problem.severity != severity || problem.other != -1 || problem.kind[0] == '\0' || problem.text == 0;
        failures += vff_entries_at(folder, 0, 1, entries) != VFF_OK;
        failures += vff_find_output(folder, "", &index) != VFF_OK;
        failures += vff_is_extracted(folder, 0) != 1;
        /* The index list here is the single variable index, passed with a count of 1; sizeof text
           tells the call how much room the text buffer has. */
        failures += vff_output_check(folder, &index, 1, &output, text, sizeof text) != VFF_OK;
        failures += output.shared != 0 || output.zeros != 0;
        failures += vff_extent(folder, 0, 0, 0, &file_offset, &in_file) != VFF_OK;
        /* The assignment inside the comparison checks that the variable takes another enumerator;
           ERROR differs from WARNING, so this line adds 1 whenever it runs. */
        failures += (severity = VFF_SEVERITY_ERROR) != VFF_SEVERITY_WARNING;
    }
    vff_close(folder);
    failures += vff_writer_new("", &writer) != VFF_OK;
    failures += vff_writer_open("", &writer) != VFF_OK;
    failures += vff_writer_put_bytes(writer, "", buffer, 0) != VFF_OK;
    failures += vff_writer_put_path(writer, "", "") != VFF_OK;
    failures += vff_writer_put_input(writer, "", &input) != VFF_OK;
    failures += vff_writer_remove(writer, "") != VFF_OK;
    failures += vff_writer_rename(writer, "", "") != VFF_OK;
    failures += vff_writer_compact(writer) != VFF_OK;
    failures += vff_writer_commit(writer, &system_error) != VFF_ERROR_REFUSED;
    failures += vff_writer_refusal(writer)[0] != '\0';
    vff_writer_abort(writer);
    /* Adding up the comparisons gives their results a use; the two text functions need no handle,
       so they are checked last, after both handles are gone. */
    return failures + (vff_strerror(VFF_ERROR_REFUSED)[0] == '\0') + (vff_version()[0] == '\0');
}
