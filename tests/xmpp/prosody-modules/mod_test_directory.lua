-- A directory service for the tests: legacy jabber:iq:search over the
-- accounts of one host. nick is the account name (exact, ignoring case, or
-- a substring with directory_substring), first the vCard's FN, email its
-- EMAIL USERID. Every field asked must match; an empty query is refused.
local st = require "util.stanza";
local usermanager = require "core.usermanager";
local storagemanager = require "core.storagemanager";

local user_host = module:get_option_string("directory_user_host");
local substring = module:get_option_boolean("directory_substring", false);
local vcards; -- the user host may not be active yet when this loads

local function matches(value, asked, allow_substring)
	if not asked then return true; end
	value, asked = (value or ""):lower(), asked:lower();
	if allow_substring then return value:find(asked, 1, true) ~= nil; end
	return value == asked;
end

local function asked_text(query, name)
	local text = query:get_child_text(name);
	if text == "" then return nil; end
	return text;
end

module:hook("iq-get/host/jabber:iq:search:query", function(event)
	event.origin.send(st.reply(event.stanza):query("jabber:iq:search")
		:text_tag("instructions", "Give a name, a first name or an e-mail address.")
		:tag("nick"):up():tag("first"):up():tag("email"):up());
	return true;
end);

module:hook("iq-set/host/jabber:iq:search:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local query = stanza.tags[1];
	local nick, first, email = asked_text(query, "nick"), asked_text(query, "first"), asked_text(query, "email");
	if not (nick or first or email) then
		origin.send(st.error_reply(stanza, "modify", "not-acceptable"));
		return true;
	end
	vcards = vcards or storagemanager.open(user_host, "vcard");
	local reply = st.reply(stanza):query("jabber:iq:search");
	for user in usermanager.users(user_host) do
		local vcard = st.deserialize(vcards:get(user));
		local fn = vcard and vcard:get_child_text("FN") or "";
		local address = vcard and vcard:get_child("EMAIL") and vcard:get_child("EMAIL"):get_child_text("USERID") or "";
		if matches(user, nick, substring) and matches(fn, first) and matches(address, email) then
			reply:tag("item", { jid = user .. "@" .. user_host })
				:text_tag("first", fn):text_tag("nick", user):text_tag("email", address):up();
		end
	end
	origin.send(reply);
	return true;
end);
