<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Folders - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Folders</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%done_msg%%<p class="msg info" id="done" role="status">%%done_msg%%</p>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
<form method="post" action="%%action%%" id="fldform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<table class="flds" id="flds">
<caption class="sr">Your folders</caption>
<thead><tr><th scope="col">Folder</th><th scope="col">Messages</th><th scope="col">Unread</th><th scope="col" class="hide-s">New</th><th scope="col" class="hide-s">Size (KB)</th></tr></thead>
<tbody>
%%begin_flist%%
<tr id="f%%f_id%%"><td><a href="%%f_href%%">%%f_name%%</a><div class="fact e%%f_editable%%"><label>New name for %%f_name%% %%f_newname%%</label>%%f_rename%%<details class="confirm"><summary>Delete&hellip;</summary><a class="btn danger" id="del%%f_id%%" href="%%f_del%%">Delete %%f_name%% for good</a></details></div></td><td>%%f_msgs%%</td><td>%%f_unread%%</td><td class="hide-s">%%f_new%%</td><td class="hide-s">%%f_size%%</td></tr>
%%end_flist%%
</tbody>
<tfoot><tr id="ftotal"><td>Total</td><td>%%f_tmsgs%%</td><td>%%f_tunread%%</td><td class="hide-s">%%f_tnew%%</td><td class="hide-s">%%f_tsize%%</td></tr></tfoot>
</table>
</form>
<form method="post" action="%%action%%" class="box" id="createform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<label for="newname">New folder</label>
<div class="inl"><input type="text" id="newname" name="newname" maxlength="200" required><button type="submit" id="fld_create" name="fld_create" value="Create">Create folder</button></div>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
